#include "platform/file_events.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

namespace qir::platform {

FileIdentity FileIdentity::of(std::string_view path) {
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

FileEventQueue::~FileEventQueue() { close(); }

Result<void> FileEventQueue::open() {
  if (fd_ >= 0) return success();
  int fd = ::inotify_init1(IN_CLOEXEC);
  if (fd < 0) {
    if (errno == EMFILE) return Error::ProcessFdQuotaExceeded;
    if (errno == ENFILE) return Error::SystemFdQuotaExceeded;
    return errorFromErrno(errno);
  }
  fd_ = fd;
  return success();
}

void FileEventQueue::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<int> FileEventQueue::watch(std::string_view path, bool directory) {
  if (fd_ < 0) return Error::Closed;
  // Files report complete writes only, so a change is announced once the
  // writer is done rather than on every partial write.
  uint32_t mask = IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB;
  mask |= directory ? (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) : IN_CLOSE_WRITE;
  std::string zero(path);
  int wd = ::inotify_add_watch(fd_, zero.c_str(), mask);
  if (wd < 0) return errorFromErrno(errno);
  return wd;
}

void FileEventQueue::unwatch(int watch) {
  if (fd_ >= 0) (void)::inotify_rm_watch(fd_, watch);
}

Result<void> FileEventQueue::wait(std::vector<FileEvent>& events) {
  alignas(inotify_event) std::array<char, 16384> buffer;
  ssize_t n = ::read(fd_, buffer.data(), buffer.size());
  if (n < 0) {
    if (errno == EINTR) return success();
    return errorFromErrno(errno);
  }
  for (ssize_t at = 0; at < n;) {
    const auto* e = reinterpret_cast<const inotify_event*>(buffer.data() + at);
    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    uint8_t op = 0;
    if (e->mask & IN_DELETE_SELF) op |= kFileDeleted;
    if (e->mask & IN_MOVE_SELF) op |= kFileMoved;
    if (e->mask & IN_ATTRIB) op |= kFileMetadata;
    if (e->mask & (IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) op |= kFileWritten;
    // IN_IGNORED and queue overflows name no change of a watched item.
    if (op != 0) events.push_back({e->wd, op});
  }
  return success();
}

}  // namespace qir::platform
