// The Linux file interface: thin wrappers that retry on EINTR and name their
// errors.

#include "platform/files.h"

#include <linux/openat2.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/syscall.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qir::platform {

// Gives two codes their meaning for files and paths, where EOVERFLOW is a size that does not fit;
// the rest go through the general mapping.
Error openError(int err) {
  switch (err) {
    case ENOMEM: return Error::SystemResources;
    case EOVERFLOW: return Error::FileTooBig;
    default: return errorFromErrno(err);
  }
}

// Makes a NUL-terminated copy for system calls. The cap includes the terminator, so with a cap of
// 16 the longest text is 15 bytes. After an error the buffer holds an empty string, so callers
// test ok() before using it.
PathZ::PathZ(std::string_view text, size_t cap) {
  if (cap > kMaxPathBytes) cap = kMaxPathBytes;
  buf_[0] = 0;
  if (text.size() >= cap) {
    error_ = Error::NameTooLong;
    return;
  }
  // The kernel would stop at the NUL and act on a shorter path than the caller named.
  if (text.find('\0') != std::string_view::npos) {
    error_ = Error::BadPathName;
    return;
  }
  std::memcpy(buf_, text.data(), text.size());
  buf_[text.size()] = 0;
}

Result<int> openAt(int dirfd, std::string_view path, int flags, mode_t mode) {
  PathZ z(path);
  if (!z.ok()) return z.error();
  // kNoFd means relative to the working directory. An absolute path ignores the directory either
  // way.
  int at = dirfd == kNoFd ? AT_FDCWD : dirfd;
  while (true) {
    // Setting close-on-exec in the open itself leaves no moment in which a child started by
    // another thread could inherit the descriptor.
    int fd = ::openat(at, z.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EINTR) return openError(errno);
  }
}

Result<int> openDirAt(int dirfd, std::string_view path) {
  return openAt(dirfd, path, O_RDONLY | O_DIRECTORY);
}

Result<int> openFileAt(int dirfd, std::string_view path) {
  // O_NOCTTY keeps a terminal opened by path from becoming the controlling terminal of the
  // process.
  return openAt(dirfd, path, O_RDONLY | O_NOCTTY);
}

void closeFd(int fd) {
  // close(2) must not be retried on Linux: the descriptor is gone either way.
  if (fd != kNoFd) ::close(fd);
}

// Makes the kernel grow the descriptor table once, ahead of use, by briefly occupying a high
// number: for 1024 it asks for 1023 or above. The table keeps its size after the close. Failure
// only loses the head start, so nothing is reported.
void reserveDescriptors(int count) {
  if (count <= 1) return;
  int any = ::open("/", O_PATH | O_CLOEXEC);
  if (any < 0) return;
  // The lowest free descriptor at or above count - 1: the table now holds it.
  int high = ::fcntl(any, F_DUPFD_CLOEXEC, count - 1);
  if (high >= 0) ::close(high);
  ::close(any);
}

Result<struct stat> fstatFd(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return openError(errno);
  return st;
}

Result<struct stat> statPath(std::string_view path) {
  PathZ z(path);
  if (!z.ok()) return z.error();
  struct stat st;
  // Follows links, so a dangling link is an error here but not in lstatPath.
  if (::stat(z.c_str(), &st) != 0) return openError(errno);
  return st;
}

Result<void> makeDirectory(std::string_view path, mode_t mode) {
  PathZ z(path);
  if (!z.ok()) return z.error();
  // The process umask still removes bits from mode. An existing path is an error, even if it is a
  // directory.
  if (::mkdir(z.c_str(), mode) != 0) return openError(errno);
  return success();
}

Result<void> removeEmptyDirectory(std::string_view path) {
  PathZ z(path);
  if (!z.ok()) return z.error();
  if (::rmdir(z.c_str()) != 0) return errorFromErrno(errno);
  return success();
}

Result<struct stat> lstatPath(std::string_view path) {
  PathZ z(path);
  if (!z.ok()) return z.error();
  struct stat st;
  if (::lstat(z.c_str(), &st) != 0) return openError(errno);
  return st;
}

Result<void> accessPath(std::string_view path, int mode) {
  PathZ z(path);
  if (!z.ok()) return z.error();
  if (::access(z.c_str(), mode) != 0) return openError(errno);
  return success();
}

Result<void> renameAt(int from_dir, std::string_view from, int to_dir, std::string_view to) {
  PathZ from_z(from);
  if (!from_z.ok()) return from_z.error();
  PathZ to_z(to);
  if (!to_z.ok()) return to_z.error();
  // A rename replaces an existing target in one step, so others see the old file or the new one.
  // It fails when the two names lie on different file systems.
  if (::renameat(from_dir == kNoFd ? AT_FDCWD : from_dir, from_z.c_str(), to_dir == kNoFd ? AT_FDCWD : to_dir,
                 to_z.c_str()) != 0)
    return openError(errno);
  return success();
}

Result<void> removeAt(int dir, std::string_view name) {
  PathZ z(name);
  if (!z.ok()) return z.error();
  // With no flags this removes files and links but refuses directories; those need
  // removeEmptyDirectory.
  if (::unlinkat(dir == kNoFd ? AT_FDCWD : dir, z.c_str(), 0) != 0) return openError(errno);
  return success();
}

Result<void> syncFd(int fd) {
  if (::fsync(fd) != 0) return openError(errno);
  return success();
}

Result<void> setModeFd(int fd, mode_t mode) {
  // Unlike the mode given at creation, this one is not narrowed by the umask.
  if (::fchmod(fd, mode) != 0) return openError(errno);
  return success();
}

// Reads at a given place without moving the descriptor's offset. The result may be shorter than
// buf, and 0 means the end of the file.
Result<size_t> preadFd(int fd, std::span<char> buf, uint64_t offset) {
  while (true) {
    ssize_t n = ::pread(fd, buf.data(), buf.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return errorFromErrno(errno);
  }
}

Result<size_t> readFd(int fd, std::span<char> buf) {
  while (true) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return errorFromErrno(errno);
  }
}

Result<std::string> readWholeFile(std::string_view path) {
  int fd = QIR_TRY(openFileAt(kNoFd, path));
  // The work sits in a lambda so that an early return leaves only the lambda, and the one closeFd
  // below runs on success and failure alike.
  auto read = [&]() -> Result<std::string> {
    struct stat st = QIR_TRY(fstatFd(fd));
    if (S_ISDIR(st.st_mode)) return Error::IsDir;
    std::string contents;
    try {
      contents.resize(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
    size_t got = 0;
    while (got < contents.size()) {
      size_t n = QIR_TRY(readFd(fd, std::span<char>(contents.data() + got, contents.size() - got)));
      // The file became shorter after its size was taken; the string is cut to what was read.
      // Bytes appended after that point are not read.
      if (n == 0) break;
      got += n;
    }
    contents.resize(got);
    return contents;
  }();
  closeFd(fd);
  return read;
}

// One write may take only part of the bytes, so the loop goes on with the remainder. After an
// error some bytes may already be written, and the count is not reported.
Result<void> writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errorFromErrno(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return success();
}

Result<void> writeAllAt(int fd, std::string_view bytes, uint64_t offset) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errorFromErrno(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    // The offset moves with the text: if 4 of 10 bytes meant for 100 were written, the other 6 go
    // to 104.
    offset += static_cast<uint64_t>(n);
  }
  return success();
}

namespace {

Result<uint64_t> seek(int fd, uint64_t offset, int whence) {
  off_t off = ::lseek(fd, static_cast<off_t>(offset), whence);
  if (off >= 0) return static_cast<uint64_t>(off);
  switch (errno) {
    // These codes mean that the descriptor cannot seek, as with a pipe, or that the position is
    // not valid.
    case ENXIO:
    case EINVAL:
    case ESPIPE:
    case EOVERFLOW: return Error::Unseekable;
    default: return Error::Unexpected;
  }
}

}  // namespace

Result<uint64_t> currentOffset(int fd) { return seek(fd, 0, SEEK_CUR); }

Result<void> seekTo(int fd, uint64_t offset) {
  if (auto moved = seek(fd, offset, SEEK_SET); !moved.ok()) return moved.error();
  return success();
}

Result<uint64_t> advanceOffset(int fd, uint64_t len) {
  uint64_t end = QIR_TRY(seek(fd, len, SEEK_CUR));
  // Returns where the skipped range begins: from offset 100, a len of 20 moves to 120 and returns
  // 100.
  return end - len;
}

void startWriteback(int fd, uint64_t offset, uint64_t len) {
  // The system call reads a length of 0 as everything up to the end of the file, so an empty range
  // must stop here. The call below only starts the writing; syncFd is what waits for it.
  if (len == 0) return;
  (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(len), SYNC_FILE_RANGE_WRITE);
}

Result<void> preallocateFile(int fd, uint64_t offset, uint64_t len) {
  if (len == 0) return success();
  while (true) {
    // KEEP_SIZE reserves blocks without changing the visible length, so a reader does not see a
    // tail of zeros. A length of 0 would be refused by the kernel, hence the early return above.
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(len)) == 0)
      return success();
    switch (errno) {
      // Inside the switch, "continue" belongs to the while loop and repeats the call.
      case EINTR: continue;
      // Not every file system reserves space; writing works without it.
      case EOPNOTSUPP:
      case ENOSYS: return success();
      default: return errorFromErrno(errno);
    }
  }
}

Result<std::string_view> getFdPath(int fd, std::span<char> buf) {
  if (fd < 0) return Error::FileNotFound;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  // readlink rejects an empty buffer with a code that would end as Unexpected.
  if (buf.empty()) return Error::NameTooLong;
  ssize_t n = ::readlink(link, buf.data(), buf.size());
  if (n < 0) return errno == ENOENT || errno == EBADF ? Error::FileNotFound : Error::Unexpected;
  // readlink truncates silently: a full buffer may be a cut path.
  if (static_cast<size_t>(n) >= buf.size()) return Error::NameTooLong;
  // readlink writes no terminator, so the length comes from its result. buf needs one byte more
  // than the path: "/tmp/a" has 6 bytes and needs 7.
  return std::string_view(buf.data(), static_cast<size_t>(n));
}

// Opens name for reading, with the kernel refusing a resolution that leaves dir, be it through
// "..", an absolute path or a link. Unlike its neighbours it returns the raw result: -1 with errno
// set, and no retry on EINTR.
int openBeneath(int dir, const char* name) {
  // Must start zeroed: the kernel rejects a call whose mode is set when no file is to be created.
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH;
  return static_cast<int>(::syscall(SYS_openat2, dir, name, &how, sizeof how));
}

MappedFile::~MappedFile() {
  if (data_ && size_) ::munmap(const_cast<char*>(data_), size_);
}

Result<MappedFile> MappedFile::map(int fd, uint64_t length) {
  MappedFile mapped;
  // mmap refuses a length of 0, so an empty file becomes an object without a mapping, which the
  // destructor then skips.
  if (length == 0) return mapped;
  if (length > SIZE_MAX) return Error::FileTooBig;
  // The pages are loaded up front instead of on first touch. The mapping stays valid after fd is
  // closed, but it shares the file: later writes may show, and touching pages past the end of a
  // file that has shrunk raises SIGBUS.
  void* p = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (p == MAP_FAILED) return errorFromErrno(errno);
  mapped.data_ = static_cast<const char*>(p);
  mapped.size_ = static_cast<size_t>(length);
  return mapped;
}

Result<std::string_view> realPath(std::string_view path, std::span<char> buf) {
  PathZ z(path);
  if (!z.ok()) return z.error();
  // Into a buffer of the system's longest path: without one the C library
  // allocates the result (a dev request asks for a real path).
  char resolved[PATH_MAX];
  if (!::realpath(z.c_str(), resolved)) return openError(errno);
  size_t len = std::strlen(resolved);
  // No terminator is stored, so a path that fills buf exactly still fits, unlike in getFdPath.
  if (len > buf.size()) return Error::NameTooLong;
  std::memcpy(buf.data(), resolved, len);
  return std::string_view(buf.data(), len);
}

Result<void> copyFile(int in, int out) {
  // The count is an upper bound no file reaches, so the copy runs to the end of in. It starts at
  // byte 0 of in, whatever its offset, and at the current offset of out.
  QIR_TRY(copyRange(in, 0, UINT64_MAX, out));
  return success();
}

Result<uint64_t> sendFileToSocket(int in, uint64_t offset, uint64_t count, int out) {
  off_t at = static_cast<off_t>(offset);
  uint64_t done = 0;
  while (done < count) {
    // Pieces of at most 1 GiB stay below what the kernel moves in one call.
    size_t want = static_cast<size_t>(std::min<uint64_t>(count - done, 1u << 30));
    // The kernel advances "at" by what it sent, so the next round continues there and the offset
    // of in stays untouched.
    ssize_t n = ::sendfile(out, in, &at, want);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return errorFromErrno(errno);
    }
    // The file ended early. The caller learns this from a result smaller than count.
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  return done;
}

// Copies in two stages: the kernel moves the bytes while it can, then a read and write loop takes
// over. Both use done, so the second resumes where the first stopped. The result is less than
// count when the input ends first.
Result<uint64_t> copyRange(int in, uint64_t offset, uint64_t count, int out) {
  // The kernel reads ahead for a sequential copy; the advice is only a hint.
  (void)::posix_fadvise(in, static_cast<off_t>(offset), 0, POSIX_FADV_SEQUENTIAL);
  uint64_t done = 0;
  bool kernelCopy = true;
  while (kernelCopy && done < count) {
    loff_t inOff = static_cast<loff_t>(offset + done);
    size_t want = static_cast<size_t>(std::min<uint64_t>(count - done, 1u << 30));
    // The null pointer makes out use and advance its own offset, which is why the loop by hand can
    // append with plain writes.
    ssize_t n = ::copy_file_range(in, &inOff, out, nullptr, want, 0);
    if (n == 0) return done;
    if (n > 0) {
      done += static_cast<uint64_t>(n);
      continue;
    }
    switch (errno) {
      case EINTR: continue;
      // Across file systems, on old kernels, to pipes and terminals, or an
      // output opened for appending: copy by hand.
      case EXDEV:
      case EINVAL:
      case ENOSYS:
      case EOPNOTSUPP:
      // A descriptor that is really bad also lands here; the copy by hand then fails on it and
      // reports the error.
      case EBADF: kernelCopy = false; break;
      default: return errorFromErrno(errno);
    }
  }
  char buf[65536];
  while (done < count) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(count - done, sizeof buf));
    // Only the n bytes this read returned are written, and a short read is no end of input; only 0
    // is.
    size_t n = QIR_TRY(preadFd(in, std::span<char>(buf, want), offset + done));
    if (n == 0) break;
    QIR_TRY_VOID(writeAll(out, std::string_view(buf, n)));
    done += n;
  }
  return done;
}

}  // namespace qir::platform
