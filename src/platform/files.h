#pragma once
// The Linux file interface used by the file-system layer: opens with the
// program's error names, positioned reads, the real path of a descriptor,
// preallocation, file copy (whole or ranged) and the current offset. Every call that can be
// interrupted is retried on EINTR.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "global/error.h"

namespace qir::platform {

/// The descriptor that means "none". Never 0: a closed standard input makes
/// 0 a real descriptor.
inline constexpr int kNoFd = -1;

/// Longest path the system takes, with its terminating zero.
inline constexpr size_t kMaxPathBytes = 4096;

/// The error of a failed open or stat: ENOMEM is SystemResources, the rest
/// as errorFromErrno.
Error openError(int err);

/// A zero-terminated copy of a path text on the stack.
class PathZ {
 public:
  /// Fails when `text` does not fit `cap` bytes with its zero, or holds a
  /// zero byte itself (which would cut the path short).
  explicit PathZ(std::string_view text, size_t cap = kMaxPathBytes);
  bool ok() const { return error_ == Error::None; }
  /// NameTooLong or BadPathName when not ok.
  Error error() const { return error_; }
  const char* c_str() const { return buf_; }

 private:
  char buf_[kMaxPathBytes];
  Error error_ = Error::None;
};

/// openat(2) with close-on-exec added; `dirfd` kNoFd means the working
/// directory.
Result<int> openAt(int dirfd, std::string_view path, int flags, mode_t mode = 0);
/// Opens a directory read-only (O_DIRECTORY).
Result<int> openDirAt(int dirfd, std::string_view path);
/// Opens a file read-only without making it the controlling terminal.
Result<int> openFileAt(int dirfd, std::string_view path);
/// Closes a descriptor that is not kNoFd.
void closeFd(int fd);
/// Grows this process's descriptor table to hold descriptors below `count`
/// (the kernel never shrinks it). Once the process has threads, every
/// growth of the table waits for all CPUs to pass a quiescent point while
/// the threads opening files wait for it: grown up front, one thread pays
/// that once. Best effort: nothing happens where it cannot be done.
void reserveDescriptors(int count);

/// fstat(2).
Result<struct stat> fstatFd(int fd);
/// stat(2) (follows links; never opens the file).
Result<struct stat> statPath(std::string_view path);
/// lstat(2).
Result<struct stat> lstatPath(std::string_view path);
/// mkdir(2): makes the directory `path` (its parent must exist).
Result<void> makeDirectory(std::string_view path, mode_t mode = 0755);
/// rmdir(2): removes `path` when it is an empty directory.
Result<void> removeEmptyDirectory(std::string_view path);
/// access(2): succeeds when this process may use `path` as `mode` (F_OK,
/// or R_OK, W_OK, X_OK combined) asks, else the system's refusal.
Result<void> accessPath(std::string_view path, int mode);

/// renameat(2): `from` below the directory `from_dir` becomes `to` below
/// `to_dir`, replacing what `to` named.
Result<void> renameAt(int from_dir, std::string_view from, int to_dir, std::string_view to);
/// unlinkat(2): removes the file `name` below the directory `dir`.
Result<void> removeAt(int dir, std::string_view name);
/// fsync(2): waits until the file's data and status are on disk.
Result<void> syncFd(int fd);
/// fchmod(2).
Result<void> setModeFd(int fd, mode_t mode);

/// pread(2) of up to buf.size() bytes at `offset`; 0 at the end.
Result<size_t> preadFd(int fd, std::span<char> buf, uint64_t offset);
/// read(2) of up to buf.size() bytes; 0 at the end.
Result<size_t> readFd(int fd, std::span<char> buf);
/// Writes all of `bytes`.
Result<void> writeAll(int fd, std::string_view bytes);
/// Writes all of `bytes` at `offset` (pwrite(2)); the descriptor's offset
/// stays where it is.
Result<void> writeAllAt(int fd, std::string_view bytes, uint64_t offset);

/// The whole file at `path` in a new string: the size from its status is
/// the limit (a file that shrank meanwhile gives what is there). IsDir for
/// a directory.
Result<std::string> readWholeFile(std::string_view path);

/// The current offset of a descriptor. ENXIO, EINVAL, ESPIPE and EOVERFLOW
/// are Unseekable; anything else Unexpected.
Result<uint64_t> currentOffset(int fd);
/// Moves the offset to `offset`. Errors as currentOffset.
Result<void> seekTo(int fd, uint64_t offset);
/// Moves the offset `len` bytes on, reserving that room for a later
/// writeAllAt; the offset before the move. Errors as currentOffset.
Result<uint64_t> advanceOffset(int fd, uint64_t len);

/// Has the system start writing the `len` bytes at `offset` to disk and
/// returns without waiting for them, so a later fsync has less to wait for.
/// Only a hint: where it cannot be done nothing happens.
void startWriteback(int fd, uint64_t offset, uint64_t len);

/// Reserves `len` bytes at `offset` without changing the file's size. File
/// systems that cannot do it are not an error.
Result<void> preallocateFile(int fd, uint64_t offset, uint64_t len);

/// The path the kernel has for an open descriptor (through /proc/self/fd),
/// written into `buf`. FileNotFound for a bad descriptor; NameTooLong when it
/// does not fit.
Result<std::string_view> getFdPath(int fd, std::span<char> buf);
/// Opens `name` (zero-terminated, relative) below the directory `dir` for
/// reading, only when every step of its resolution, symbolic links
/// included, stays below `dir`: the descriptor, or -1 with errno set (EXDEV
/// or ELOOP when the path would leave it, ENOSYS without kernel support).
int openBeneath(int dir, const char* name);

/// realpath(3) into `buf`.
Result<std::string_view> realPath(std::string_view path, std::span<char> buf);

/// The first `length` bytes of an open file, mapped for reading with their
/// pages entered at once (no fault per page, no copy); unmapped when the
/// object goes. The file must not shrink while it is mapped.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& o) noexcept : data_(o.data_), size_(o.size_) { o.data_ = nullptr, o.size_ = 0; }
  MappedFile& operator=(MappedFile&& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    return *this;
  }
  ~MappedFile();
  static Result<MappedFile> map(int fd, uint64_t length);
  std::string_view view() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
};

/// Copies the whole of `in` (from its offset 0) to `out` at its current
/// offset, in the kernel when it can.
Result<void> copyFile(int in, int out);

/// Copies up to `count` bytes of `in` from `offset` to `out` at its current
/// offset, in the kernel when it can; fewer when `in` ends first. Reads at
/// explicit offsets, so `in`'s own offset does not move. Returns the bytes
/// copied; a read or write error is an error.
Result<uint64_t> copyRange(int in, uint64_t offset, uint64_t count, int out);

/// Sends up to `count` bytes of `in` from `offset` to the socket `out` in
/// the kernel, continuing partial transfers; fewer when `in` ends first.
/// The caller ignores SIGPIPE (a peer that went away is EPIPE).
Result<uint64_t> sendFileToSocket(int in, uint64_t offset, uint64_t count, int out);

}  // namespace qir::platform
