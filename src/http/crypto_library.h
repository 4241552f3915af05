#pragma once
// What the websocket handshake calls of libcrypto (SHA-1 and Base64). The
// library is opened when the server first answers a handshake, not at
// every start of the program.

#include <openssl/evp.h>

#include <string>

#include "platform/shared_library.h"

#define QIR_CRYPTO_SYMBOLS(X) \
  X(EVP_DigestFinal_ex) \
  X(EVP_DigestInit_ex) \
  X(EVP_DigestUpdate) \
  X(EVP_EncodeBlock) \
  X(EVP_MD_CTX_free) \
  X(EVP_MD_CTX_new) \
  X(EVP_sha1)

namespace qir::http {

struct CryptoLibrary {
  static constexpr const char* kSoname = QIR_CRYPTO_SONAME;
#define QIR_CRYPTO_SLOT(name) decltype(&::name) name = nullptr;
  QIR_CRYPTO_SYMBOLS(QIR_CRYPTO_SLOT)
#undef QIR_CRYPTO_SLOT
  void findIn(const platform::SharedLibrary& library, std::string& why) {
#define QIR_CRYPTO_FIND(name) library.find(#name, name, why);
    QIR_CRYPTO_SYMBOLS(QIR_CRYPTO_FIND)
#undef QIR_CRYPTO_FIND
  }
};

}  // namespace qir::http

#define EVP_DigestFinal_ex (::qir::platform::openedLibrary<::qir::http::CryptoLibrary>().EVP_DigestFinal_ex)
#define EVP_DigestInit_ex (::qir::platform::openedLibrary<::qir::http::CryptoLibrary>().EVP_DigestInit_ex)
#define EVP_DigestUpdate (::qir::platform::openedLibrary<::qir::http::CryptoLibrary>().EVP_DigestUpdate)
#define EVP_EncodeBlock (::qir::platform::openedLibrary<::qir::http::CryptoLibrary>().EVP_EncodeBlock)
#define EVP_MD_CTX_free (::qir::platform::openedLibrary<::qir::http::CryptoLibrary>().EVP_MD_CTX_free)
#define EVP_MD_CTX_new (::qir::platform::openedLibrary<::qir::http::CryptoLibrary>().EVP_MD_CTX_new)
#define EVP_sha1 (::qir::platform::openedLibrary<::qir::http::CryptoLibrary>().EVP_sha1)
