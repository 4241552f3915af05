/*
 * Keeps a list of watched files and project directories and passes queue events to the handler,
 * one call for each item on the event's watch. Items are spread over parallel vectors that share
 * one index and are guarded by mutex_; a listed item whose path is gone keeps its place with
 * kNoWatch. addFile and watchDirectory add items, and start spawns the thread that waits for
 * events. The reconcile methods look at the paths again, replace watches that no longer fit and
 * collect what changed.
 */
#include "watcher/watcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "fs/fs.h"
#include "global/output.h"
#include "platform/files.h"
#include "platform/thread.h"
#include "string_immutable/wyhash.h"

namespace qir::watcher {

// The hash depends on the spelling, so "/app/src" and "/app/src/" get different ids; directory
// paths therefore lose their trailing slashes before they are hashed.
uint32_t watchId(std::string_view path) { return static_cast<uint32_t>(wyhash(0, path)); }

// "/a//b/" gives "/a", "/a" gives "/", and a bare name gives ".". The root is its own parent,
// which walks up the tree must check for.
std::string_view parentDir(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  while (slash > 0 && path[slash - 1] == '/') --slash;
  return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

namespace {

std::string_view withoutTrailingSlash(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

Watcher::Watcher(std::string_view top_level_dir, Handler handler)
    : top_level_dir_(top_level_dir), handler_(std::move(handler)) {}

Watcher::~Watcher() = default;

// Call with mutex_ held; the index is read from a vector that other threads may be growing.
std::optional<size_t> Watcher::indexOf(uint32_t id) const {
  auto it = std::find(ids_.begin(), ids_.end(), id);
  if (it == ids_.end()) return std::nullopt;
  return static_cast<size_t>(it - ids_.begin());
}

bool Watcher::isProjectDirectory(std::string_view dir) const {
  const std::string_view top = top_level_dir_;
  // With the top "/app/", the directory "/app" passes the first test and "/app/src" the second.
  const bool inside = dir == withoutTrailingSlash(top) || (dir.starts_with(top) && dir.size() > top.size());
  return inside && dir.find("node_modules") == std::string_view::npos;
}

// Asks the queue for a watch on whatever is at the item's path now, without storing it. The caller
// compares it with the old watch or puts it in watches_.
int Watcher::watchOf(size_t index) {
  const std::string& path = paths_[index];
  const bool directory = kinds_[index] == WatchKind::directory;
  // Only a file takes a file's place: a directory made where it was is not
  // the file come back (directories are asked for as such).
  if (!directory) {
    auto named = platform::statPath(path);
    if (!named.ok() || !S_ISREG(named->st_mode)) return kNoWatch;
  }
  auto watch = queue_.watch(path, directory);
  return watch.ok() ? *watch : kNoWatch;
}

// Several items can share one watch, so it is given up only when no item holds it any more.
void Watcher::releaseUnheld(int watch) {
  if (watch == kNoWatch || std::find(watches_.begin(), watches_.end(), watch) != watches_.end()) return;
  queue_.unwatch(watch);
}

void Watcher::appendItem(std::string path, uint32_t id, WatchKind kind, options::Loader loader, int watch) {
  // The parent id must be computed before path is moved from. It equals the id under which
  // appendDirectoryChain lists that directory, which is how reconcileAt finds the items below it.
  parent_ids_.push_back(watchId(parentDir(path)));
  paths_.push_back(std::move(path));
  ids_.push_back(id);
  kinds_.push_back(kind);
  watches_.push_back(watch);
  event_counts_.push_back(0);
  loaders_.push_back(loader);
}

void Watcher::appendDirectoryChain(std::string_view dir) {
  // Listed from the top down: a directory is watched before anything below
  // it, so whatever replaces it meanwhile is seen in its parent. One that
  // is not there is not listed (nor anything below it): its parent's
  // change tells when it is made.
  std::vector<std::string_view> missing;
  // Climbs until it leaves the project or meets a listed directory, whose own project parents were
  // listed before it. With only "/app" listed, "/app/src/ui" collects itself and "/app/src", which
  // are then added in reverse.
  for (std::string_view at = withoutTrailingSlash(dir); isProjectDirectory(at) && !indexOf(watchId(at));) {
    missing.push_back(at);
    std::string_view up = parentDir(at);
    if (up == at) break;
    at = up;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    auto watch = queue_.watch(*it, true);
    if (!watch.ok()) return;
    appendItem(std::string(*it), watchId(*it), WatchKind::directory, options::Loader::file, *watch);
  }
}

Result<void> Watcher::addFile(std::string_view path, uint32_t id, options::Loader loader) {
  {
    MutexGuard lock(mutex_);
    // A known id is never listed a second time here; at most its lost watch is renewed.
    if (std::optional<size_t> at = indexOf(id)) {
      // Served again, so it is back; the server hears of it from its
      // directory, but a file outside the project has no directory watched.
      if (lost(*at)) {
        std::vector<PathChange> ignored;
        reconcileAt(*at, ignored);
      }
      return success();
    }
  }
  return appendFile(path, id, loader);
}

Result<void> Watcher::appendFile(std::string_view path, uint32_t id, options::Loader loader) {
  if (path.size() > fs::kMaxPathLength) return Error::NameTooLong;
  MutexGuard lock(mutex_);
  // The queue is opened here as well as in start, so files can be listed before the thread runs.
  QIR_TRY_VOID(queue_.open());
  // Only the file needs to be watched; a directory that cannot be is lost.
  appendDirectoryChain(parentDir(path));
  // The item goes in first because watchOf reads its path and kind by index. If no watch can be
  // had, the file stays listed as lost and the call still succeeds.
  appendItem(std::string(path), id, WatchKind::file, loader, kNoWatch);
  watches_.back() = watchOf(paths_.size() - 1);

  std::string_view top = top_level_dir_;
  size_t at = path.find(top);
  if (at != std::string_view::npos) {
    Output::prettyln<"<r><d>Added <b>./{s}<r><d> to watch list.<r>">(path.substr(at + top.size()));
  } else {
    Output::prettyln<"<r><d>Added <b>{s}<r><d> to watch list.<r>">(path);
  }
  return success();
}

void Watcher::watchDirectory(std::string_view path) {
  path = withoutTrailingSlash(path);
  if (!isProjectDirectory(path)) return;
  MutexGuard lock(mutex_);
  if (indexOf(watchId(path)) || !queue_.open().ok()) return;
  appendDirectoryChain(path);
}

// An unknown id or a directory returns nothing and leaves failed untouched; only a failing open
// sets it. The path is copied under the lock, so the open itself runs without holding mutex_.
std::optional<Watcher::OpenedFile> Watcher::openFile(uint32_t id, Error* failed) {
  OpenedFile file;
  {
    MutexGuard lock(mutex_);
    std::optional<size_t> at = indexOf(id);
    if (!at || kinds_[*at] != WatchKind::file) return std::nullopt;
    file.path = paths_[*at];
    file.loader = loaders_[*at];
  }
  file.fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) {
    if (failed) *failed = errorFromErrno(errno);
    return std::nullopt;
  }
  return file;
}

// Call with mutex_ held. A deleted file goes from a watch to kNoWatch and is reported as lost; a
// file replaced by another gets a different watch and is reported as present.
void Watcher::reconcileAt(size_t index, std::vector<PathChange>& changes) {
  const int before = watches_[index];
  const int now = watchOf(index);
  if (now == before) return;  // still lost, or still the same file
  // The new watch must be stored before the old one is released, or this item would still count as
  // its holder.
  watches_[index] = now;
  releaseUnheld(before);
  changes.push_back({ids_[index], paths_[index], kinds_[index], now == kNoWatch});
  if (kinds_[index] != WatchKind::directory) return;
  // Gone, back or replaced: so is, perhaps, everything below it.
  const uint32_t dir = ids_[index];
  for (size_t i = 0; i < paths_.size(); ++i) {
    // The root is listed as its own parent, so without the index test it could recurse into
    // itself.
    if (parent_ids_[i] == dir && i != index) reconcileAt(i, changes);
  }
}

void Watcher::reconcile(uint32_t id, std::vector<PathChange>& changes) {
  MutexGuard lock(mutex_);
  if (std::optional<size_t> at = indexOf(id)) reconcileAt(*at, changes);
}

void Watcher::reconcileAll(std::vector<PathChange>& changes) {
  MutexGuard lock(mutex_);
  // An item already renewed through its directory finds the same watch on its own turn and is not
  // reported twice, unless it changed again meanwhile.
  for (size_t i = 0; i < paths_.size(); ++i) reconcileAt(i, changes);
}

Result<void> Watcher::start() {
  {
    MutexGuard lock(mutex_);
    // Opening before the spawn lets a failure reach the caller instead of ending the new thread.
    QIR_TRY_VOID(queue_.open());
  }
  // The detached thread keeps using this object, so the watcher must outlive the loop.
  auto thread = platform::Thread::spawn([this] { threadMain(); });
  if (!thread.ok()) return thread.error();
  thread->detach();
  running_.store(true, std::memory_order_release);
  return success();
}

void Watcher::threadMain() {
  running_.store(true, std::memory_order_release);
  Output::initThreadOutput();
  Output::prettyln<"Watcher started">();
  Output::flush();
  std::vector<platform::FileEvent> events;
  std::vector<uint32_t> ids;
  while (true) {
    events.clear();
    // The wait runs without mutex_, so other threads can list items while this one sleeps.
    auto waited = queue_.wait(events);
    if (!waited.ok()) {
      Output::flush();
      Output::prettyErrorln<"Watcher crashed: <red><b>{s}<r>">(errorName(waited.error()));
      running_.store(false, std::memory_order_release);
      // Other threads use queue_ under mutex_, so closing it takes the lock too.
      MutexGuard lock(mutex_);
      queue_.close();
      Output::flush();
      return;
    }
    for (const platform::FileEvent& event : events) {
      if (event.op & platform::kEventsLost) {
        // Lost events belong to no item: index and id are 0 as fillers, and the handler has to
        // look at op first.
        handler_(*this, WatchEvent{0, 0, event.op, {}, false});
        Output::flush();
        continue;
      }
      // Every item on the changed file or directory, by id: a handler may
      // list new items meanwhile.
      ids.clear();
      {
        MutexGuard lock(mutex_);
        for (size_t i = 0; i < watches_.size(); ++i) {
          if (watches_[i] == event.watch) ids.push_back(ids_[i]);
        }
      }
      for (uint32_t id : ids) {
        std::optional<size_t> index;
        {
          MutexGuard lock(mutex_);
          // The lock was given up after the ids were collected, so the index is looked up afresh
          // for each call.
          index = indexOf(id);
        }
        if (!index) continue;
        // mutex_ is not held here, so the handler may call methods that lock it, such as addFile
        // or reconcile.
        handler_(*this, WatchEvent{static_cast<uint32_t>(*index), id, event.op, event.name, event.directory});
      }
      Output::flush();
    }
  }
}

}  // namespace qir::watcher
