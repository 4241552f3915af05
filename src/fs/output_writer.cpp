#include "fs/output_writer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "global/writer.h"

namespace qir::fs {

OutputWriter::OutputWriter(int dir_fd) : OutputWriter(dir_fd, std::make_shared<Shared>()) {
  struct rlimit limit;
  shared_->max_dirs = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<size_t>(limit.rlim_cur / 4) : 16;
}

OutputWriter::OutputWriter(int dir_fd, std::shared_ptr<Shared> shared) : dir_fd_(dir_fd), shared_(std::move(shared)) {
  std::lock_guard hold(shared_->lock);
  writer_id_ = shared_->writers++;
}

std::unique_ptr<OutputWriter> OutputWriter::makeSibling() const {
  return std::unique_ptr<OutputWriter>(new OutputWriter(dir_fd_, shared_));
}

OutputWriter::~OutputWriter() = default;

OutputWriter::Shared::~Shared() {
  for (const auto& [dir, fd] : dirs) ::close(fd);
  for (int fd : retired) ::close(fd);
}

void OutputWriter::protect(std::string_view path) {
  std::string name(path);
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return;
  std::lock_guard hold(shared_->lock);
  shared_->inputs.push_back({{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}, std::move(name)});
}

std::optional<std::string_view> OutputWriter::inputAt(std::string_view relative) const {
  // One system call for the target, not one per path component.
  std::string name(relative);
  struct stat st;
  if (::fstatat(dir_fd_, name.c_str(), &st, 0) != 0) return std::nullopt;
  FileId target{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  std::lock_guard hold(shared_->lock);
  // Entries are never removed and never move (a deque), so the view stays.
  for (const Input& input : shared_->inputs)
    if (input.id == target) return std::string_view(input.path);
  return std::nullopt;
}

void OutputWriter::forgetSubdir(std::string_view dir) {
  std::lock_guard hold(shared_->lock);
  auto it = shared_->dirs.find(std::string(dir));
  if (it == shared_->dirs.end()) return;
  shared_->retired.push_back(it->second);
  shared_->dirs.erase(it);
}

Result<OutputWriter::Subdir> OutputWriter::openSubdir(std::string_view dir) {
  if (dir.empty()) return Subdir{dir_fd_, false};
  std::string key(dir);
  // Directories are made under the lock: two threads never race to create
  // the same one.
  std::lock_guard hold(shared_->lock);
  if (auto it = shared_->dirs.find(key); it != shared_->dirs.end()) return Subdir{it->second, false};
  int fd = dir_fd_;
  auto stepDown = [&](int next) {
    if (fd != dir_fd_) ::close(fd);
    fd = next;
  };
  std::string_view rest = dir;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string component(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (component.empty() || component == ".") continue;
    if (::mkdirat(fd, component.c_str(), 0755) != 0 && errno != EEXIST) {
      int err = errno;
      stepDown(-1);
      return errorFromErrno(err);
    }
    int next = ::openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int err = errno;
    stepDown(next);
    if (next < 0) return errorFromErrno(err);
  }
  if (fd == dir_fd_) return Subdir{fd, false};
  if (shared_->dirs.size() >= shared_->max_dirs) return Subdir{fd, true};
  shared_->dirs.emplace(std::move(key), fd);
  return Subdir{fd, false};
}

Result<void> OutputWriter::write(std::string_view relative, std::string_view contents) {
  size_t slash = relative.rfind('/');
  std::string_view dir_part = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  if (name.empty() || name == "." || name == "..") return Error::BadPathName;
  for (int attempt = 0;; attempt++) {
    Subdir subdir = QIR_TRY(openSubdir(dir_part));
    int dir = subdir.fd;
    struct CloseOwned {
      Subdir subdir;
      ~CloseOwned() {
        if (subdir.owned) ::close(subdir.fd);
      }
    } close_owned{subdir};
    // In the target's own directory, so that the rename stays on one file
    // system; the dot keeps it out of listings while it is written.
    static const std::string pid = std::to_string(::getpid());
    std::string temp = "." + name + ".tmp-" + pid + "-" + std::to_string(writer_id_) + "-" +
                       std::to_string(temp_counter_++);
    int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ENOENT && attempt == 0 && dir != dir_fd_ && !subdir.owned) {
      // The kept directory was removed meanwhile: walk and create again.
      forgetSubdir(dir_part);
      continue;
    }
    if (fd < 0) return errorFromErrno(errno);
    Result<void> written = writeAllToFd(fd, contents);
    if (::close(fd) != 0 && written.ok()) written = errorFromErrno(errno);
    if (written.ok() && ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) written = errorFromErrno(errno);
    if (!written.ok()) ::unlinkat(dir, temp.c_str(), 0);
    return written;
  }
}

}  // namespace qir::fs
