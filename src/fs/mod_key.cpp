// Content-stamped names of output files.

#include "fs/mod_key.h"

#include <cstring>

#include "string_immutable/wyhash.h"

namespace qir::fs {

namespace {
// Builds a key from a file's status and stamps a name with a hash of its size and time; inode and
// mode stay out of the hash. Each thread has its own buffer.
thread_local char hash_name_buf[1024];
}

ModKey ModKey::fromStat(const struct stat& st) {
  ModKey k;
  k.inode = static_cast<uint64_t>(st.st_ino);
  k.size = static_cast<uint64_t>(st.st_size);
  k.mtime = static_cast<__int128>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  k.mode = static_cast<uint32_t>(st.st_mode);
  return k;
}

Result<std::string_view> ModKey::hashName(std::string_view basename) const {
  // Size fills bytes 0-7 and time 8-23, low byte first; the last eight stay zero but are hashed
  // too, so the length affects every name.
  unsigned char hash_bytes[32] = {};
  for (int i = 0; i < 8; i++) hash_bytes[i] = static_cast<unsigned char>(size >> (8 * i));
  unsigned __int128 t = static_cast<unsigned __int128>(mtime);  // two's complement
  for (int i = 0; i < 16; i++) hash_bytes[8 + i] = static_cast<unsigned char>(t >> (8 * i));
  uint32_t h = static_cast<uint32_t>(wyhash(1, std::string_view(reinterpret_cast<const char*>(hash_bytes), 32)));

  char digits[8];
  size_t n = 0;
  // Digits come out lowest first without padding: 0x1a2 is stored as "2a1" and reversed below;
  // zero still gives "0".
  do {
    digits[n++] = "0123456789abcdef"[h & 15];
    h >>= 4;
  } while (h != 0);
  size_t total = basename.size() + 1 + n;
  if (total > sizeof hash_name_buf) return Error::NoSpaceLeft;
  std::memcpy(hash_name_buf, basename.data(), basename.size());
  hash_name_buf[basename.size()] = '-';
  for (size_t i = 0; i < n; i++) hash_name_buf[basename.size() + 1 + i] = digits[n - 1 - i];
  return std::string_view(hash_name_buf, total);
}

}  // namespace qir::fs
