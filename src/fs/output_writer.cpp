#include "fs/output_writer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fs/resolve_path.h"
#include "global/writer.h"
#include "platform/files.h"

namespace qir::fs {

OutputWriter::OutputWriter(int dir_fd) : OutputWriter(dir_fd, std::make_shared<Shared>()) {
  struct rlimit limit;
  const size_t files = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<size_t>(limit.rlim_cur) : 64;
  shared_->max_dirs = files / 4;
  shared_->max_unnamed = files / 2;
}

std::string OutputWriter::tempNameFor(std::string_view name) {
  // In the target's own directory, so that the rename stays on one file
  // system; the dot keeps it out of listings while it is written.
  static const std::string pid = std::to_string(::getpid());
  std::string temp = ".";
  temp += name;
  temp += ".tmp-";
  temp += pid;
  temp += '-';
  temp += std::to_string(writer_id_);
  temp += '-';
  temp += std::to_string(temp_counter_++);
  return temp;
}

OutputWriter::OutputWriter(int dir_fd, std::shared_ptr<Shared> shared)
    : dir_fd_(dir_fd), shared_(std::move(shared)), writer_id_(shared_->writers++) {}

std::unique_ptr<OutputWriter> OutputWriter::inMemory() {
  auto shared = std::make_shared<Shared>();
  shared->in_memory = true;
  return std::unique_ptr<OutputWriter>(new OutputWriter(-1, std::move(shared)));
}

std::optional<std::string_view> OutputWriter::contentsOf(std::string_view relative) const {
  std::lock_guard hold(shared_->files_lock);
  auto it = shared_->files.find(std::string(relative));
  if (it == shared_->files.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::unique_ptr<OutputWriter> OutputWriter::makeSibling() const {
  return std::unique_ptr<OutputWriter>(new OutputWriter(dir_fd_, shared_));
}

OutputWriter::~OutputWriter() = default;

OutputWriter::Shared::~Shared() {
  for (DirShard& shard : shards) {
    for (const auto& [dir, fd] : shard.dirs) ::close(fd);
    for (int fd : shard.retired) ::close(fd);
  }
}

void OutputWriter::closeKeptDirectories(size_t part, size_t parts) {
  for (size_t i = part; i < kDirShards && parts > 0; i += parts) {
    DirShard& shard = shared_->shards[i];
    std::lock_guard hold(shard.lock);
    for (const auto& [dir, fd] : shard.dirs) ::close(fd);
    for (int fd : shard.retired) ::close(fd);
    DirMap().swap(shard.dirs);
    DirSet().swap(shard.made);
    std::vector<int>().swap(shard.retired);
  }
  DirMap().swap(seen_dirs_);
  DirSet().swap(seen_made_);
}

void OutputWriter::protect(std::string_view path) {
  // Copied before the lock that every thread's outputs take.
  std::string kept(path);
  std::lock_guard hold(shared_->inputs_lock);
  shared_->input_paths.push_back(shared_->kept_paths.emplace_back(std::move(kept)));
}

void OutputWriter::protectAll(std::span<const std::string> paths) {
  std::lock_guard hold(shared_->inputs_lock);
  for (const std::string& path : paths) shared_->input_paths.push_back(path);
}

void OutputWriter::setInputBase(std::string_view dir) {
  std::lock_guard hold(shared_->inputs_lock);
  shared_->input_base = std::string(dir);
}

bool OutputWriter::inMadeDirectory(std::string_view relative) const {
  if (relative.find("..") != std::string_view::npos) return false;
  for (size_t slash = relative.find('/'); slash != std::string_view::npos; slash = relative.find('/', slash + 1)) {
    std::string_view dir = relative.substr(0, slash);
    if (seen_made_.find(dir) != seen_made_.end()) return true;
    DirShard& shard = shared_->shardOf(dir);
    std::shared_lock hold(shard.lock);
    if (shard.made.find(dir) != shard.made.end()) {
      seen_made_.emplace(dir);
      return true;
    }
  }
  return false;
}

std::optional<std::string_view> OutputWriter::inputAt(std::string_view relative) const {
  if (shared_->in_memory) return std::nullopt;
  // A directory that this build made holds no input, and looking a new
  // name up there waits on the threads that write into it.
  if (inMadeDirectory(relative)) return std::nullopt;
  // One system call for the target, not one per path component.
  std::string name(relative);
  struct stat st;
  if (::fstatat(dir_fd_, name.c_str(), &st, 0) != 0) return std::nullopt;
  FileId target{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  std::lock_guard hold(shared_->inputs_lock);
  for (; shared_->identified < shared_->input_paths.size(); shared_->identified++) {
    std::string_view input = shared_->input_paths[shared_->identified];
    if (!input.starts_with('/') && !shared_->input_base.empty()) {
      auto abs = resolve_path::joinAbsString(shared_->input_base, {input});
      if (!abs.ok()) continue;
      input = shared_->kept_paths.emplace_back(std::move(*abs));
    }
    struct stat in;
    if (::stat(std::string(input).c_str(), &in) == 0)
      shared_->inputs.emplace(FileId{static_cast<uint64_t>(in.st_dev), static_cast<uint64_t>(in.st_ino)}, input);
  }
  auto it = shared_->inputs.find(target);
  if (it == shared_->inputs.end()) return std::nullopt;
  return it->second;
}

void OutputWriter::forgetSubdir(std::string_view dir) {
  // Its ancestors too: a walk must not start again from a removed one.
  for (size_t end = dir.size(); end > 0; end = dir.rfind('/', end - 1)) {
    std::string_view up = dir.substr(0, end);
    if (auto it = seen_dirs_.find(up); it != seen_dirs_.end()) seen_dirs_.erase(it);
    DirShard& shard = shared_->shardOf(up);
    std::lock_guard hold(shard.lock);
    if (auto it = shard.dirs.find(up); it != shard.dirs.end()) {
      shard.retired.push_back(it->second);
      shard.dirs.erase(it);
    }
    if (end == std::string_view::npos || dir.rfind('/', end - 1) == std::string_view::npos) break;
  }
}

Result<OutputWriter::Subdir> OutputWriter::openSubdir(std::string_view dir) {
  if (dir.empty()) return Subdir{dir_fd_, false};
  if (auto it = seen_dirs_.find(dir); it != seen_dirs_.end()) return Subdir{it->second, false};
  std::string key(dir);
  DirShard& shard = shared_->shardOf(dir);
  // Usually another thread has made and kept it already: the threads take
  // neighbouring outputs, so they all come to a new directory at once, and
  // they look it up side by side.
  {
    std::shared_lock hold(shard.lock);
    if (auto it = shard.dirs.find(key); it != shard.dirs.end()) {
      seen_dirs_.emplace(key, it->second);
      return Subdir{it->second, false};
    }
  }
  std::vector<std::string> made;
  // The nearest kept ancestor (one lock at a time): kept descriptors stay
  // open until the last writer is gone, so it may be used after its lock is
  // released.
  int base = dir_fd_;
  size_t base_end = 0;
  for (size_t slash = dir.rfind('/'); slash != std::string_view::npos && slash > 0;
       slash = dir.rfind('/', slash - 1)) {
    std::string_view up = dir.substr(0, slash);
    if (auto it = seen_dirs_.find(up); it != seen_dirs_.end()) {
      base = it->second;
      base_end = slash + 1;
      break;
    }
    DirShard& up_shard = shared_->shardOf(up);
    std::shared_lock hold(up_shard.lock);
    if (auto it = up_shard.dirs.find(up); it != up_shard.dirs.end()) {
      base = it->second;
      base_end = slash + 1;
      break;
    }
  }
  // Made with no lock held: threads that need a new directory at once
  // (neighbouring outputs) each walk to it rather than wait for one that may
  // have lost its processor; the first descriptor recorded is everyone's.
  // Each step opens what is there before it makes anything: a mkdir, even one
  // that finds the name taken, holds its parent's lock, and every thread
  // making the same directory waited on every other.
  int fd = base;
  auto stepDown = [&](int next) {
    if (fd != dir_fd_ && fd != base) ::close(fd);
    fd = next;
  };
  for (size_t start = base_end; start < dir.size();) {
    size_t slash = dir.find('/', start);
    size_t end = slash == std::string_view::npos ? dir.size() : slash;
    std::string component(dir.substr(start, end - start));
    start = end + 1;
    if (component.empty() || component == ".") continue;
    constexpr int kOpenDir = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = ::openat(fd, component.c_str(), kOpenDir);
    if (next < 0 && errno == ENOENT) {
      if (::mkdirat(fd, component.c_str(), 0755) == 0) {
        made.emplace_back(dir.substr(0, end));
      } else if (errno != EEXIST) {
        int err = errno;
        stepDown(-1);
        return errorFromErrno(err);
      }
      next = ::openat(fd, component.c_str(), kOpenDir);
    }
    int err = errno;
    stepDown(next);
    if (next < 0) return errorFromErrno(err);
  }
  Subdir subdir;
  if (fd == dir_fd_ || fd == base) {
    // Nothing below the ancestor ("a/./" after "a"): the ancestor itself.
    subdir = Subdir{fd, false};
  } else {
    std::unique_lock hold(shard.lock);
    if (auto it = shard.dirs.find(key); it != shard.dirs.end()) {
      subdir = Subdir{it->second, false};
      hold.unlock();
      ::close(fd);
      seen_dirs_.emplace(std::move(key), subdir.fd);
    } else if (shared_->kept.fetch_add(1) >= shared_->max_dirs) {
      shared_->kept.fetch_sub(1);
      subdir = Subdir{fd, true};
    } else {
      shard.dirs.emplace(key, fd);
      seen_dirs_.emplace(std::move(key), fd);
      subdir = Subdir{fd, false};
    }
  }
  // Recorded after the walk (one shard lock at a time): until then an
  // output there is only looked up once more.
  for (std::string& m : made) {
    seen_made_.insert(m);
    DirShard& shard = shared_->shardOf(m);
    std::lock_guard hold(shard.lock);
    shard.made.insert(std::move(m));
  }
  return subdir;
}

namespace {

/// Gives the unnamed file open as `fd` the name `name` in `dir`: 0 or the
/// errno. By the descriptor itself where the kernel allows that (it saves
/// walking /proc for every output), else through /proc/self/fd; the first
/// time only /proc works, the descriptor form is not tried again.
int nameUnnamed(int fd, int dir, const char* name) {
  static std::atomic<bool> by_descriptor{true};
  const bool tried = by_descriptor.load(std::memory_order_relaxed);
  if (tried) {
    if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
  }
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, proc, dir, name, AT_SYMLINK_FOLLOW) != 0) return errno;
  if (tried) by_descriptor.store(false, std::memory_order_relaxed);
  return 0;
}

/// Whether `name` in `dir` is a regular file (not a link) holding exactly
/// `contents`.
bool holdsAlready(int dir, const char* name, std::string_view contents) {
  int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == contents.size();
  char buf[16384];
  for (size_t at = 0; same && at < contents.size();) {
    ssize_t n = ::pread(fd, buf, std::min(sizeof buf, contents.size() - at), static_cast<off_t>(at));
    same = n > 0 && std::memcmp(buf, contents.data() + at, static_cast<size_t>(n)) == 0;
    at += n > 0 ? static_cast<size_t>(n) : 0;
  }
  ::close(fd);
  return same;
}

/// How a write ended when it tried an unnamed file first.
enum class Unnamed : uint8_t { done, unsupported, gone };

/// Writes `contents` into an unnamed file of `dir` and gives it `name` only
/// once complete: one change of the directory for a new name (threads that
/// write into one directory wait on each change), a second name and a rename
/// over an existing one. `unsupported` when the file system has no unnamed
/// files (or /proc is missing); `gone` when `dir` was removed.
Unnamed writeUnnamed(int dir, const std::string& name, const std::string& temp, std::string_view contents,
                     Result<void>& result) {
  int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return errno == ENOENT ? Unnamed::gone : Unnamed::unsupported;
  result = writeAllToFd(fd, contents);
  Unnamed outcome = Unnamed::done;
  if (result.ok()) {
    if (int err = nameUnnamed(fd, dir, name.c_str()); err != 0) {
      if (err == EEXIST) {
        if (int again = nameUnnamed(fd, dir, temp.c_str()); again != 0) {
          result = errorFromErrno(again);
        } else if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
          result = errorFromErrno(errno);
          ::unlinkat(dir, temp.c_str(), 0);
        }
      } else if (err == ENOENT) {
        outcome = Unnamed::unsupported;  // no /proc to name the file by
      } else {
        result = errorFromErrno(err);
      }
    }
  }
  ::close(fd);
  return outcome;
}

}  // namespace

void OutputWriter::makeDirectoryOf(std::string_view relative) {
  if (shared_->in_memory) return;
  size_t slash = relative.rfind('/');
  if (slash == std::string_view::npos) return;
  auto subdir = openSubdir(relative.substr(0, slash));
  if (subdir.ok() && subdir->owned) ::close(subdir->fd);
}

Result<void> OutputWriter::write(std::string_view relative, std::string_view contents) {
  size_t slash = relative.rfind('/');
  std::string_view dir_part = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  if (name.empty() || name == "." || name == "..") return Error::BadPathName;
  if (shared_->in_memory) {
    try {
      std::lock_guard hold(shared_->files_lock);
      shared_->files[std::string(relative)].assign(contents);
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
    return success();
  }
  for (int attempt = 0;; attempt++) {
    Subdir subdir = QIR_TRY(openSubdir(dir_part));
    int dir = subdir.fd;
    struct CloseOwned {
      Subdir subdir;
      ~CloseOwned() {
        if (subdir.owned) ::close(subdir.fd);
      }
    } close_owned{subdir};
    const bool may_retry = attempt == 0 && dir != dir_fd_ && !subdir.owned;
    std::string temp = tempNameFor(name);
    Result<void> written = success();
    Unnamed unnamed = writeUnnamed(dir, name, temp, contents, written);
    if (unnamed == Unnamed::done) return written;
    if (unnamed == Unnamed::gone && may_retry) {
      // The kept directory was removed meanwhile: walk and create again.
      forgetSubdir(dir_part);
      continue;
    }
    int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ENOENT && may_retry) {
      forgetSubdir(dir_part);
      continue;
    }
    if (fd < 0) return errorFromErrno(errno);
    written = writeAllToFd(fd, contents);
    if (::close(fd) != 0 && written.ok()) written = errorFromErrno(errno);
    if (written.ok() && ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) written = errorFromErrno(errno);
    if (!written.ok()) ::unlinkat(dir, temp.c_str(), 0);
    return written;
  }
}

Result<OutputWriter::Staged> OutputWriter::stage(std::string_view relative, std::string_view contents) {
  if (shared_->in_memory) {
    QIR_TRY_VOID(write(relative, contents));
    return Staged{};
  }
  size_t slash = relative.rfind('/');
  std::string_view dir_part = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  Staged staged;
  staged.path = std::string(relative);
  staged.name_at = slash == std::string_view::npos ? 0 : slash + 1;
  if (staged.name().empty() || staged.name() == "." || staged.name() == "..") return Error::BadPathName;
  for (int attempt = 0;; attempt++) {
    Subdir subdir = QIR_TRY(openSubdir(dir_part));
    const bool may_retry = attempt == 0 && subdir.fd != dir_fd_ && !subdir.owned;
    auto release = [&] {
      if (subdir.owned) ::close(subdir.fd);
    };
    // A rebuild leaves an output that did not change as it is: a file
    // replaced has its blocks freed when the build has succeeded, all of
    // them at once, which on some file systems costs more than the build.
    if (!inMadeDirectory(relative) && holdsAlready(subdir.fd, staged.nameZ(), contents)) {
      release();
      return Staged{};
    }
    // An unnamed file is named later through /proc; each holds a
    // descriptor until then, up to half of what the process may open.
    static const bool proc_names = platform::accessPath("/proc/self/fd", F_OK).ok();
    const bool unnamed = proc_names && shared_->unnamed_open.fetch_add(1) < shared_->max_unnamed;
    if (proc_names && !unnamed) shared_->unnamed_open.fetch_sub(1);
    int fd = unnamed ? ::openat(subdir.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
    if (unnamed && fd < 0) shared_->unnamed_open.fetch_sub(1);
    if (fd < 0 && unnamed && errno == ENOENT && may_retry) {
      release();
      forgetSubdir(dir_part);
      continue;
    }
    if (fd < 0) {
      // No unnamed file here: a hidden name until the commit.
      staged.temp = tempNameFor(staged.name());
      fd = ::openat(subdir.fd, staged.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) {
        int err = errno;
        release();
        if (err == ENOENT && may_retry) {
          // The kept directory was removed meanwhile (the kernel refuses an
          // unnamed file there with EPERM): walk and create again.
          staged.temp.clear();
          forgetSubdir(dir_part);
          continue;
        }
        return errorFromErrno(err);
      }
      Result<void> written = writeAllToFd(fd, contents);
      if (::close(fd) != 0 && written.ok()) written = errorFromErrno(errno);
      if (!written.ok()) {
        ::unlinkat(subdir.fd, staged.temp.c_str(), 0);
        release();
        return written.error();
      }
      staged.fd = -1;
    } else {
      Result<void> written = writeAllToFd(fd, contents);
      if (!written.ok()) {
        ::close(fd);
        shared_->unnamed_open.fetch_sub(1);
        release();
        return written.error();
      }
      staged.fd = fd;
    }
    staged.dir_fd = subdir.fd;
    staged.dir_owned = subdir.owned;
    return staged;
  }
}

void OutputWriter::closeUnnamed(Staged& staged) {
  if (staged.fd < 0) return;
  ::close(staged.fd);
  staged.fd = -1;
  shared_->unnamed_open.fetch_sub(1);
}

Result<void> OutputWriter::link(Staged& staged) {
  if (staged.dir_fd < 0 || staged.named) return success();
  Result<void> result = success();
  bool taken = !staged.temp.empty();
  if (staged.fd >= 0) {
    int err = nameUnnamed(staged.fd, staged.dir_fd, staged.nameZ());
    if (err == 0) {
      staged.named = true;
    } else if (err == EEXIST) {
      taken = true;
      // Beside the old file until it is replaced.
      std::string temp = tempNameFor(staged.name());
      if (int again = nameUnnamed(staged.fd, staged.dir_fd, temp.c_str()); again != 0) {
        result = errorFromErrno(again);
      } else {
        staged.temp = std::move(temp);
      }
    } else {
      result = errorFromErrno(err);
    }
    closeUnnamed(staged);
  }
  if (result.ok() && taken) {
    // A rename cannot put a file over a directory: refused now, while
    // nothing has been replaced.
    struct stat st;
    if (::fstatat(staged.dir_fd, staged.nameZ(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
      result = Error::IsDir;
  }
  return result;
}

Result<void> OutputWriter::replace(Staged& staged) {
  Result<void> result = success();
  if (!staged.temp.empty()) {
    if (::renameat(staged.dir_fd, staged.temp.c_str(), staged.dir_fd, staged.nameZ()) != 0) {
      result = errorFromErrno(errno);
      ::unlinkat(staged.dir_fd, staged.temp.c_str(), 0);
    }
    staged.temp.clear();
  }
  if (staged.dir_owned) ::close(staged.dir_fd);
  staged.dir_fd = -1;
  return result;
}

Result<void> OutputWriter::commit(Staged& staged) {
  Result<void> named = link(staged);
  if (!named.ok()) {
    discard(staged);
    return named;
  }
  return replace(staged);
}

void OutputWriter::unname(std::string_view relative) {
  size_t slash = relative.rfind('/');
  std::string_view dir_part = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  auto subdir = openSubdir(dir_part);
  if (!subdir.ok()) return;
  ::unlinkat(subdir->fd, name.c_str(), 0);
  if (subdir->owned) ::close(subdir->fd);
}

void OutputWriter::discard(Staged& staged) {
  closeUnnamed(staged);
  if (staged.dir_fd >= 0) {
    if (!staged.temp.empty()) ::unlinkat(staged.dir_fd, staged.temp.c_str(), 0);
    // The name was free before `link` gave it: nothing old is lost.
    if (staged.named) ::unlinkat(staged.dir_fd, staged.nameZ(), 0);
    if (staged.dir_owned) ::close(staged.dir_fd);
  }
  staged.temp.clear();
  staged.named = false;
  staged.dir_fd = -1;
}

void OutputWriter::removeMadeDirectories() {
  if (shared_->in_memory) return;
  std::vector<std::string> made;
  for (DirShard& shard : shared_->shards) {
    std::lock_guard hold(shard.lock);
    made.insert(made.end(), shard.made.begin(), shard.made.end());
  }
  // A directory's path is longer than its parent's.
  std::sort(made.begin(), made.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& dir : made) {
    if (::unlinkat(dir_fd_, dir.c_str(), AT_REMOVEDIR) == 0) forgetSubdir(dir);
  }
}

}  // namespace qir::fs
