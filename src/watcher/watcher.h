#pragma once
// The development server's file watcher: every file it serves (and the
// project directory holding it) is watched, and one thread hands each change
// to the server's handler as it arrives. Items are named by their id, the
// low 32 bits of Wyhash (seed 0) of their path; an item's position in the
// list changes when others are evicted, its id never does.
//
// Directories are kept in one form, absolute without a trailing '/' (as the
// resolver keys them), so that a directory's id, its children's parent ids
// and the caches it clears all agree.
//
// The kernel watches paths: the watcher holds no descriptor of a watched
// file (a project of any size stays within the process's descriptors), and
// a reader opens the file again by its path. Each file's identity (device
// and inode) when it was watched tells a rename over it from an edit.
//
// A file that leaves its path (deleted, moved away) stays listed, lost: no
// watch, the same id. When a file of that path appears in its directory
// again it is watched again, so a checkout or a move back loses no edit.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "global/error.h"
#include "lock/mutex.h"
#include "options/loader.h"
#include "platform/file_events.h"

namespace qir::watcher {

enum class WatchKind : uint8_t { file = 0, directory = 1 };

/// One change of a watched item: its current position and id, and what
/// happened (platform::FileEventOp flags).
struct WatchEvent {
  uint16_t index = 0;
  uint32_t id = 0;
  uint8_t op = 0;
};

/// The id of a path.
uint32_t watchId(std::string_view path);
/// The directory part of `path` in the watcher's form: up to the last '/'
/// before its last component, without that '/' ("/" for a file at the root,
/// "." for a path without one).
std::string_view parentDir(std::string_view path);

class Watcher {
 public:
  /// Called on the watcher thread for each change, without the lock held.
  using Handler = std::function<void(Watcher&, const WatchEvent&)>;

  /// A watcher for the project at `top_level_dir` (ends in '/').
  Watcher(std::string_view top_level_dir, Handler handler);
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  ~Watcher();

  /// Starts the watcher thread (once).
  Result<void> start();
  bool running() const { return running_.load(std::memory_order_acquire); }

  /// Watches a served file unless an item with `id` is listed already.
  Result<void> addFile(std::string_view path, uint32_t id, options::Loader loader);
  /// addFile without the test for a listed id. Also watches the file's
  /// directory when it lies in the project outside node_modules.
  Result<void> appendFile(std::string_view path, uint32_t id, options::Loader loader);
  /// Watches a project directory in which a lookup found nothing, so that a
  /// file created there later is noticed. Silent: a directory outside the
  /// project, under node_modules, already listed or that cannot be watched
  /// is left alone.
  void watchDirectory(std::string_view path);

  /// A listed file as another thread reads it: its path, its loader and a
  /// descriptor of the caller's own, opened by the path; the caller closes
  /// it.
  struct OpenedFile {
    std::string path;
    int fd = -1;
    options::Loader loader = options::Loader::file;
  };
  /// None for an id that names no listed file, or (with `failed` set to
  /// the error) for a listed file that cannot be opened.
  std::optional<OpenedFile> openFile(uint32_t id, Error* failed = nullptr);

  /// The file `id` is no longer at its path: it stays listed, unwatched,
  /// until its path names a file again.
  void lose(uint32_t id);
  /// Watches the path of the file `id` again, whatever it names now (a file
  /// renamed over it, or come back); false when it names nothing (the file
  /// is lost then).
  bool rewatch(uint32_t id);
  /// The lost files of the directory `dir_id` whose path names a file
  /// again: watched again, their ids appended to `back`.
  void findReturned(uint32_t dir_id, std::vector<uint32_t>& back);

  /// Marks the item at `index` for eviction (watcher thread only).
  void evict(uint16_t index) { evict_list_.push_back(index); }
  /// Closes and removes the items marked for eviction.
  void flushEvictions();

  // -- The item list. Readers hold mutex() while they read.

  Mutex& mutex() { return mutex_; }
  size_t size() const { return paths_.size(); }
  std::optional<size_t> indexOf(uint32_t id) const;
  std::string_view path(size_t i) const { return paths_[i]; }
  uint32_t id(size_t i) const { return ids_[i]; }
  /// What the file's path named when it was watched.
  platform::FileIdentity identity(size_t i) const { return identities_[i]; }
  /// A file that left its path and has not come back.
  bool lost(size_t i) const { return watches_[i] == kNoWatch; }
  WatchKind kind(size_t i) const { return kinds_[i]; }
  options::Loader loader(size_t i) const { return loaders_[i]; }
  uint32_t parentId(size_t i) const { return parent_ids_[i]; }
  uint32_t eventCount(size_t i) const { return event_counts_[i]; }
  void countEvent(size_t i) { ++event_counts_[i]; }

  std::string_view topLevelDir() const { return top_level_dir_; }

 private:
  static constexpr int kNoWatch = -1;

  // Callers hold mutex_.
  Result<void> appendItem(std::string path, uint32_t id, WatchKind kind, options::Loader loader);
  /// Ends the kernel's watch of the item at `index` unless another item is
  /// on the same inode (the kernel keeps one watch per inode).
  void releaseWatch(size_t index);
  bool rewatchAt(size_t index);
  bool isProjectDirectory(std::string_view dir) const;
  void threadMain();

  std::string top_level_dir_;
  Handler handler_;
  Mutex mutex_;
  platform::FileEventQueue queue_;
  std::atomic<bool> running_{false};

  // Columns of the item list.
  std::vector<std::string> paths_;
  std::vector<uint32_t> ids_;
  std::vector<int> watches_;
  std::vector<platform::FileIdentity> identities_;
  std::vector<uint32_t> event_counts_;
  std::vector<uint32_t> parent_ids_;
  std::vector<options::Loader> loaders_;
  std::vector<WatchKind> kinds_;

  std::vector<uint16_t> evict_list_;
};

}  // namespace qir::watcher
