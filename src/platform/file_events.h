#pragma once
// The kernel's file-change notifications (inotify): a queue, watches of one
// file or one directory by path, and a blocking wait for the next events.
// An event names its watch, never a position in a caller's list.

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
  /// A file was written and closed, or a directory's entries changed.
  kFileWritten = 8,
};

/// Which file a path names: its device and inode (none when it names
/// nothing).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
  /// What `path` names now.
  static FileIdentity of(std::string_view path);
};

struct FileEvent {
  int watch;
  uint8_t op;
};

class FileEventQueue {
 public:
  FileEventQueue() = default;
  FileEventQueue(const FileEventQueue&) = delete;
  FileEventQueue& operator=(const FileEventQueue&) = delete;
  ~FileEventQueue();

  /// Creates the queue (once); ProcessFdQuotaExceeded, SystemFdQuotaExceeded
  /// or the system's error.
  Result<void> open();
  bool isOpen() const { return fd_ >= 0; }
  void close();

  /// Watches the file or directory at `path`: the watch's id. The kernel
  /// gives one id per inode, so a path watched twice gets the same id.
  Result<int> watch(std::string_view path, bool directory);
  void unwatch(int watch);

  /// Waits for at least one event and appends what arrived to `events`.
  /// An interrupted wait appends nothing and succeeds.
  Result<void> wait(std::vector<FileEvent>& events);

 private:
  int fd_ = -1;
};

}  // namespace qir::platform
