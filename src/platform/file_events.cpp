/*
 * Wraps one inotify descriptor as a queue of file changes. open must come before watch, whose ids
 * come back in the events that wait appends; closing drops the descriptor and the watches with it.
 * wait reads a batch of raw records into the queue's own buffer and translates each kernel mask
 * into the smaller set of operation bits, so entry names last only until the next read.
 */
#include "platform/file_events.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace qir::platform {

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

// Resetting fd_ makes a second close harmless, including the one in the destructor, and lets open
// create a new queue.
void FileEventQueue::close() {
  if (fd_ >= 0) closeFd(fd_);
  fd_ = -1;
}

Result<int> FileEventQueue::watch(std::string_view path, bool directory) {
  if (fd_ < 0) return Error::Closed;
  // Files report complete writes only, so a change is announced once the
  // writer is done rather than on every partial write.
  uint32_t mask = IN_DELETE_SELF | IN_MOVE_SELF;
  // IN_ONLYDIR makes the kernel refuse a path that is not a directory, with no separate check that
  // could go stale.
  mask |= directory ? (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) : (IN_ATTRIB | IN_CLOSE_WRITE);
  PathZ zero(path);
  if (!zero.ok()) return zero.error();
  int wd = ::inotify_add_watch(fd_, zero.c_str(), mask);
  if (wd < 0) return errorFromErrno(errno);
  return wd;
}

void FileEventQueue::unwatch(int watch) {
  // The kernel answers a removal with an IN_IGNORED record, which wait drops.
  if (fd_ >= 0) (void)::inotify_rm_watch(fd_, watch);
}

Result<void> FileEventQueue::wait(std::vector<FileEvent>& events) {
  ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
  if (n < 0) {
    if (errno == EINTR) return success();
    return errorFromErrno(errno);
  }
  for (ssize_t at = 0; at < n;) {
    const auto* e = reinterpret_cast<const inotify_event*>(buffer_.data() + at);
    // Records have variable length: e->len counts the name with its padding and is 0 when there is
    // no name.
    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    // An overflow record belongs to no watch, so it is passed on before the per-watch bits are
    // looked at.
    if (e->mask & IN_Q_OVERFLOW) {
      events.push_back({kNoWatch, kEventsLost, {}, false});
      continue;
    }
    uint8_t op = 0;
    if (e->mask & IN_DELETE_SELF) op |= kFileDeleted;
    if (e->mask & IN_MOVE_SELF) op |= kFileMoved;
    if (e->mask & IN_ATTRIB) op |= kFileMetadata;
    if (e->mask & IN_CLOSE_WRITE) op |= kFileWritten;
    if (e->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) op |= kEntryChanged;
    // IN_IGNORED names no change of a watched item: its watch is gone.
    if (op == 0) continue;
    // The name is padded with NULs up to len, so its real length has to be measured.
    std::string_view name = e->len ? std::string_view(e->name, ::strnlen(e->name, e->len)) : std::string_view();
    events.push_back({e->wd, op, name, (e->mask & IN_ISDIR) != 0});
  }
  return success();
}

}  // namespace qir::platform
