// getdents64 has no libc wrapper on every system we build on; call it
// directly.

#include "platform/dir_iterator.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace qir::platform {

namespace {

// The record the kernel writes, so field order and types must stay as they are. Records vary in
// length: the NUL-terminated name runs on past the fixed fields, and d_reclen gives the distance
// to the next record.
struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

EntryKind kindFromDType(unsigned char t) {
  switch (t) {
    case DT_REG: return EntryKind::File;
    case DT_DIR: return EntryKind::Directory;
    case DT_LNK: return EntryKind::SymLink;
    case DT_BLK: return EntryKind::BlockDevice;
    case DT_CHR: return EntryKind::CharacterDevice;
    case DT_FIFO: return EntryKind::NamedPipe;
    case DT_SOCK: return EntryKind::UnixDomainSocket;
    default: return EntryKind::Unknown;
  }
}

// Can meet a symbolic link only because classify asks for the status of the link itself.
EntryKind kindFromMode(mode_t m) {
  if (S_ISREG(m)) return EntryKind::File;
  if (S_ISDIR(m)) return EntryKind::Directory;
  if (S_ISLNK(m)) return EntryKind::SymLink;
  if (S_ISBLK(m)) return EntryKind::BlockDevice;
  if (S_ISCHR(m)) return EntryKind::CharacterDevice;
  if (S_ISFIFO(m)) return EntryKind::NamedPipe;
  if (S_ISSOCK(m)) return EntryKind::UnixDomainSocket;
  return EntryKind::Unknown;
}

}  // namespace

Result<std::optional<EntryKind>> DirIterator::classify(int dirfd, const char* name, unsigned char dtype) {
  if (dtype != DT_UNKNOWN) return std::optional<EntryKind>(kindFromDType(dtype));
  // Some file systems leave the type out of the listing.
  struct stat st;
  // Not following links gives the same answer as a listing with types: a link to a directory is a
  // SymLink, and a dangling link is no error.
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return std::optional<EntryKind>(kindFromMode(st.st_mode));
  if (errno == ENOENT) return std::optional<EntryKind>();
  return openError(errno);
}

Result<std::optional<DirIteratorEntry>> DirIterator::next() {
  while (true) {
    // The batch is used up, so fetch the next one. This overwrites buf_, and with it the names
    // handed out before.
    if (pos_ >= end_) {
      if (done_) return std::optional<DirIteratorEntry>();
      long n;
      do {
        n = ::syscall(SYS_getdents64, fd_, buf_, kBufferSize);
      } while (n < 0 && errno == EINTR);
      if (n < 0) return openError(errno);
      if (n == 0) {
        // Remembered so that calls after the end return at once without another system call.
        done_ = true;
        return std::optional<DirIteratorEntry>();
      }
      pos_ = 0;
      end_ = static_cast<size_t>(n);
    }
    auto* d = reinterpret_cast<LinuxDirent64*>(buf_ + pos_);
    // Advanced before anything can skip the entry, or a "continue" would read the same record
    // again. Records of 24 and 32 bytes move pos_ to 24 and then to 56.
    pos_ += d->d_reclen;
    std::string_view name(d->d_name, std::strlen(d->d_name));
    if (name == "." || name == "..") continue;
    auto kind = classify(fd_, d->d_name, d->d_type);
    // The position is already past this entry, so a caller that calls again after an error goes on
    // with the next one.
    if (!kind.ok()) return kind.error();
    if (!*kind) continue;  // removed while we read the directory
    return std::optional<DirIteratorEntry>(DirIteratorEntry{name, **kind});
  }
}

}  // namespace qir::platform
