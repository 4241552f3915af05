#pragma once
// Reading the members of an open directory in batches with getdents64.
// Members whose type the file system does not report are classified with
// fstatat, without following links.

#include <cstdint>
#include <optional>
#include <string_view>

#include "global/error.h"

namespace qir::platform {

/// The type of a directory member.
enum class EntryKind : uint8_t {
  File,
  Directory,
  SymLink,
  BlockDevice,
  CharacterDevice,
  NamedPipe,
  UnixDomainSocket,
  Unknown,
};

/// One member: its name (valid until the next call of `next`) and type.
struct DirIteratorEntry {
  std::string_view name;
  EntryKind kind;
};

/// Iterates the members of an open directory descriptor (not owned), "."
/// and ".." left out. The descriptor's offset moves.
class DirIterator {
 public:
  explicit DirIterator(int dirfd) : fd_(dirfd) {}
  DirIterator(const DirIterator&) = delete;
  DirIterator& operator=(const DirIterator&) = delete;

  /// The next member, nullopt at the end, or the system's error.
  Result<std::optional<DirIteratorEntry>> next();

  /// The kind of member `name` of `dirfd` from the type its listing gave
  /// (a DT_* value); DT_UNKNOWN is resolved with fstatat, not following
  /// links. nullopt when the member has gone meanwhile.
  static Result<std::optional<EntryKind>> classify(int dirfd, const char* name, unsigned char dtype);

 private:
  static constexpr size_t kBufferSize = 8192;
  int fd_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool done_ = false;
  alignas(8) char buf_[kBufferSize];
};

}  // namespace qir::platform
