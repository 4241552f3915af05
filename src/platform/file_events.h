#pragma once
// The kernel's file-change notifications (inotify): a queue, watches of one
// file or one directory by path, and a blocking wait for the next events.
// An event names its watch, never a position in a caller's list; a
// directory's event also names the entry that changed in it.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "global/error.h"

namespace qir::platform {

/// What happened to a watched file or directory.
enum FileEventOp : uint8_t {
  kFileDeleted = 1,
  /// Metadata: for a file that the caller holds open, also how an unlink or
  /// a rename over it shows (the link count changed).
  kFileMetadata = 2,
  kFileMoved = 4,
  /// A file was written and closed.
  kFileWritten = 8,
  /// An entry of a watched directory was made, removed or renamed (the
  /// event names it).
  kEntryChanged = 16,
  /// The kernel's queue overflowed: events were dropped, anything watched
  /// may have changed.
  kEventsLost = 32,
};

struct FileEvent {
  /// The watch it happened to (kNoWatch for kEventsLost).
  int watch;
  uint8_t op;
  /// For kEntryChanged: the entry's name and whether it is a directory.
  /// The name lies in the queue's buffer, valid until the next wait.
  std::string_view name;
  bool directory = false;
};

class FileEventQueue {
 public:
  static constexpr int kNoWatch = -1;

  FileEventQueue() = default;
  FileEventQueue(const FileEventQueue&) = delete;
  FileEventQueue& operator=(const FileEventQueue&) = delete;
  ~FileEventQueue();

  /// Creates the queue (once); ProcessFdQuotaExceeded, SystemFdQuotaExceeded
  /// or the system's error.
  Result<void> open();
  bool isOpen() const { return fd_ >= 0; }
  void close();

  /// Watches what `path` names now, a directory only when `directory`
  /// (NotDir otherwise): the watch's id. The kernel keeps one watch per
  /// file, so a path watched again gets the same id while it names the same
  /// file, and another id once it names another.
  Result<int> watch(std::string_view path, bool directory);
  void unwatch(int watch);

  /// Waits for at least one event and appends what arrived to `events`.
  /// An interrupted wait appends nothing and succeeds.
  Result<void> wait(std::vector<FileEvent>& events);

 private:
  int fd_ = -1;
  /// What the last wait read; events' names point into it.
  alignas(8) std::array<char, 16384> buffer_;
};

}  // namespace qir::platform
