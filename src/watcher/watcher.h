#pragma once
// The development server's file watcher: every file it serves, and every
// project directory that is listed or holds a served file (with the
// directories above it up to the project's top), is watched, and one
// thread hands each change to the server's handler as it arrives. Items are
// named by their id, the low 32 bits of Wyhash (seed 0) of their path.
//
// Directories are kept in one form, absolute without a trailing '/' (as the
// resolver keys them), so that a directory's id, its children's parent ids
// and the caches it clears all agree.
//
// The kernel watches what a path names (one watch per file or directory,
// no descriptor held), so an item is its path and the watch of what the
// path named when it was last looked at. An item whose path names nothing
// of its kind any more (deleted, moved away, its directory gone) stays
// listed, lost: no watch, the same id. Looking at a path again (reconcile)
// tells what became of it: the same watch (nothing happened to it), none
// (lost), or a new one (another file or directory stands there now, or the
// lost one is back); below a directory that changed, every item is looked
// at again. So a checkout, a folder moved back or a replaced folder loses
// no edit.

#include <atomic>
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

/// One change of a watched item: its current position and id, what happened
/// (platform::FileEventOp flags) and, for a directory's entry, its name
/// (valid during the handler's call).
struct WatchEvent {
  uint32_t index = 0;
  uint32_t id = 0;
  uint8_t op = 0;
  std::string_view name;
  bool directory_entry = false;
};

/// What looking at an item's path again found: the path names nothing of
/// the item's kind (lost), or names a file or directory that is not the one
/// watched before (watched now).
struct PathChange {
  uint32_t id;
  std::string path;
  WatchKind kind;
  bool lost;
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

  /// Watches a served file unless an item with `id` is listed already (a
  /// lost one is looked at again: it is served, so it is back).
  Result<void> addFile(std::string_view path, uint32_t id, options::Loader loader);
  /// addFile without the test for a listed id. Also watches the file's
  /// directory and those above it up to the project's top, when it lies in
  /// the project outside node_modules.
  Result<void> appendFile(std::string_view path, uint32_t id, options::Loader loader);
  /// Watches a project directory (and those above it up to the project's
  /// top) before it is listed, so that any change of it later is noticed.
  /// Silent: a directory outside the project, under node_modules or that
  /// cannot be watched is left alone.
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

  /// Looks at the path of item `id` again (nothing for an id not listed),
  /// and at every item below it when it is a directory that changed:
  /// appends what changed to `changes`, the item itself first.
  void reconcile(uint32_t id, std::vector<PathChange>& changes);
  /// reconcile for every item, top directories first: after the kernel
  /// dropped events.
  void reconcileAll(std::vector<PathChange>& changes);

  // -- The item list. Readers hold mutex() while they read.

  Mutex& mutex() { return mutex_; }
  size_t size() const { return paths_.size(); }
  std::optional<size_t> indexOf(uint32_t id) const;
  std::string_view path(size_t i) const { return paths_[i]; }
  uint32_t id(size_t i) const { return ids_[i]; }
  /// An item whose path names nothing of its kind since it was last looked
  /// at.
  bool lost(size_t i) const { return watches_[i] == kNoWatch; }
  WatchKind kind(size_t i) const { return kinds_[i]; }
  options::Loader loader(size_t i) const { return loaders_[i]; }
  uint32_t parentId(size_t i) const { return parent_ids_[i]; }
  uint32_t eventCount(size_t i) const { return event_counts_[i]; }
  void countEvent(size_t i) { ++event_counts_[i]; }

  std::string_view topLevelDir() const { return top_level_dir_; }

 private:
  static constexpr int kNoWatch = platform::FileEventQueue::kNoWatch;

  // Callers hold mutex_.
  void appendItem(std::string path, uint32_t id, WatchKind kind, options::Loader loader, int watch);
  /// Lists `dir` and the directories above it up to the project's top that
  /// are not listed yet, the top first, as far as they are there.
  void appendDirectoryChain(std::string_view dir);
  /// The watch of what item `index`'s path names now, kNoWatch when it
  /// names nothing of the item's kind.
  int watchOf(size_t index);
  /// Ends the kernel's watch `watch` unless an item holds it.
  void releaseUnheld(int watch);
  void reconcileAt(size_t index, std::vector<PathChange>& changes);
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
  std::vector<uint32_t> event_counts_;
  std::vector<uint32_t> parent_ids_;
  std::vector<options::Loader> loaders_;
  std::vector<WatchKind> kinds_;
};

}  // namespace qir::watcher
