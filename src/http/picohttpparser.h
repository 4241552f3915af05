#pragma once
// The public interface of picohttpparser, which Debian's libh2o-evloop
// exports without installing a header for it. The library is opened when
// the server first parses a request (it brings libssl and more with it),
// not at every start of the program.

#include <cstddef>
#include <string>

#include "platform/shared_library.h"

extern "C" {

struct phr_header {
  const char* name;
  size_t name_len;
  const char* value;
  size_t value_len;
};

/// Parses a request line and headers: the number of bytes consumed, -1 on a
/// parse error, -2 when the request is incomplete. `num_headers` holds the
/// capacity of `headers` on entry and the count found on return.
int phr_parse_request(const char* buf, size_t len, const char** method, size_t* method_len, const char** path,
                      size_t* path_len, int* minor_version, struct phr_header* headers, size_t* num_headers,
                      size_t last_len);
}

namespace qir::http {

struct RequestParserLibrary {
  static constexpr const char* kSoname = QIR_H2O_SONAME;
  decltype(&::phr_parse_request) phr_parse_request = nullptr;
  void findIn(const platform::SharedLibrary& library, std::string& why) {
    library.find("phr_parse_request", phr_parse_request, why);
  }
};

}  // namespace qir::http

#define phr_parse_request (::qir::platform::openedLibrary<::qir::http::RequestParserLibrary>().phr_parse_request)
