#pragma once
// The identity of one version of a file (inode, size, modification time,
// mode) and the content-stamped output name made from it.

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

#include "global/error.h"

namespace qir::fs {

struct ModKey {
  uint64_t inode = 0;
  uint64_t size = 0;
  /// Nanoseconds since the epoch.
  __int128 mtime = 0;
  uint32_t mode = 0;

  /// The key of a file from its status.
  static ModKey fromStat(const struct stat& st);

  /// "{base}-{hash}": the base name, '-', and the low 32 bits of the Wyhash
  /// (seed 1) of the size and modification time in lower-case hexadecimal.
  /// In a thread-local 1024-byte buffer valid until the next call on the
  /// thread; NoSpaceLeft when it does not fit.
  Result<std::string_view> hashName(std::string_view basename) const;
};

}  // namespace qir::fs
