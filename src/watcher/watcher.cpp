#include "watcher/watcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "fs/fs.h"
#include "global/output.h"
#include "platform/files.h"
#include "platform/thread.h"
#include "string_immutable/wyhash.h"

namespace qir::watcher {

uint32_t watchId(std::string_view path) { return static_cast<uint32_t>(wyhash(0, path)); }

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

std::optional<size_t> Watcher::indexOf(uint32_t id) const {
  auto it = std::find(ids_.begin(), ids_.end(), id);
  if (it == ids_.end()) return std::nullopt;
  return static_cast<size_t>(it - ids_.begin());
}

bool Watcher::isProjectDirectory(std::string_view dir) const {
  return dir.find(withoutTrailingSlash(top_level_dir_)) != std::string_view::npos &&
         dir.find("node_modules") == std::string_view::npos;
}

Result<void> Watcher::appendItem(std::string path, uint32_t id, WatchKind kind, options::Loader loader) {
  QIR_TRY_VOID(queue_.open());
  int watch = QIR_TRY(queue_.watch(path, kind == WatchKind::directory));
  identities_.push_back(kind == WatchKind::file ? platform::FileIdentity::of(path) : platform::FileIdentity{});
  parent_ids_.push_back(watchId(parentDir(path)));
  paths_.push_back(std::move(path));
  ids_.push_back(id);
  watches_.push_back(watch);
  event_counts_.push_back(0);
  loaders_.push_back(loader);
  kinds_.push_back(kind);
  return success();
}

Result<void> Watcher::addFile(std::string_view path, uint32_t id, options::Loader loader) {
  {
    MutexGuard lock(mutex_);
    if (std::optional<size_t> at = indexOf(id)) {
      // Served again: a lost file is back at its path.
      if (lost(*at)) (void)rewatchAt(*at);
      return success();
    }
  }
  return appendFile(path, id, loader);
}

Result<void> Watcher::appendFile(std::string_view path, uint32_t id, options::Loader loader) {
  if (path.size() > fs::kMaxPathLength) return Error::NameTooLong;
  MutexGuard lock(mutex_);
  std::string_view dir = parentDir(path);
  if (isProjectDirectory(dir) && !indexOf(watchId(dir))) {
    // Only the file needs to be watched; a directory that cannot be is skipped.
    (void)appendItem(std::string(dir), watchId(dir), WatchKind::directory, options::Loader::file);
  }
  QIR_TRY_VOID(appendItem(std::string(path), id, WatchKind::file, loader));

  std::string_view top = top_level_dir_;
  size_t at = path.find(top);
  if (at != std::string_view::npos) {
    Output::prettyln<"<r><d>Added <b>./{s}<r><d> to watch list.<r>">(path.substr(at + top.size()));
  } else {
    Output::prettyln<"<r><d>Added <b>{s}<r><d> to watch list.<r>">(path);
  }
  return success();
}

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

void Watcher::releaseWatch(size_t index) {
  const int watch = watches_[index];
  if (watch == kNoWatch) return;
  if (std::count(watches_.begin(), watches_.end(), watch) == 1) queue_.unwatch(watch);
  watches_[index] = kNoWatch;
}

bool Watcher::rewatchAt(size_t index) {
  releaseWatch(index);
  identities_[index] = {};
  // Only a file takes a file's place: a directory made where it was is
  // not the file come back.
  auto named = platform::statPath(paths_[index]);
  if (!named.ok() || !S_ISREG(named->st_mode) || !queue_.isOpen()) return false;
  auto watch = queue_.watch(paths_[index], false);
  if (!watch.ok()) return false;
  watches_[index] = *watch;
  identities_[index] = {static_cast<uint64_t>(named->st_dev), static_cast<uint64_t>(named->st_ino)};
  return true;
}

void Watcher::lose(uint32_t id) {
  MutexGuard lock(mutex_);
  std::optional<size_t> at = indexOf(id);
  if (!at || kinds_[*at] != WatchKind::file) return;
  releaseWatch(*at);
  identities_[*at] = {};
}

bool Watcher::rewatch(uint32_t id) {
  MutexGuard lock(mutex_);
  std::optional<size_t> at = indexOf(id);
  if (!at || kinds_[*at] != WatchKind::file) return false;
  return rewatchAt(*at);
}

void Watcher::findReturned(uint32_t dir_id, std::vector<uint32_t>& back) {
  MutexGuard lock(mutex_);
  for (size_t i = 0; i < paths_.size(); ++i) {
    if (kinds_[i] != WatchKind::file || !lost(i) || parent_ids_[i] != dir_id) continue;
    if (rewatchAt(i)) back.push_back(ids_[i]);
  }
}

void Watcher::watchDirectory(std::string_view path) {
  path = withoutTrailingSlash(path);
  if (path.find("node_modules") != std::string_view::npos) return;
  // The project's own top directory is not watched, only what lies below it.
  if (path.find(top_level_dir_) == std::string_view::npos) return;
  MutexGuard lock(mutex_);
  uint32_t id = watchId(path);
  if (indexOf(id)) return;
  (void)appendItem(std::string(path), id, WatchKind::directory, options::Loader::file);
}

Result<void> Watcher::start() {
  {
    MutexGuard lock(mutex_);
    QIR_TRY_VOID(queue_.open());
  }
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
    auto waited = queue_.wait(events);
    if (!waited.ok()) {
      Output::flush();
      Output::prettyErrorln<"Watcher crashed: <red><b>{s}<r>">(errorName(waited.error()));
      running_.store(false, std::memory_order_release);
      MutexGuard lock(mutex_);
      queue_.close();
      Output::flush();
      return;
    }
    for (const platform::FileEvent& event : events) {
      // Every item on the changed inode, by id: positions move as items go.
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
          index = indexOf(id);
        }
        if (!index) continue;
        handler_(*this, WatchEvent{static_cast<uint16_t>(*index), id, event.op});
      }
      Output::flush();
    }
  }
}

void Watcher::flushEvictions() {
  if (evict_list_.empty()) return;
  MutexGuard lock(mutex_);
  std::sort(evict_list_.begin(), evict_list_.end(), std::greater<>());
  evict_list_.erase(std::unique(evict_list_.begin(), evict_list_.end()), evict_list_.end());
  for (uint16_t index : evict_list_) {
    if (index >= paths_.size()) continue;
    releaseWatch(index);
    // The last item takes the evicted one's place in every column.
    const size_t last = paths_.size() - 1;
    auto move_last = [&](auto& column) {
      if (index != last) column[index] = std::move(column[last]);
      column.pop_back();
    };
    move_last(paths_);
    move_last(ids_);
    move_last(watches_);
    move_last(identities_);
    move_last(event_counts_);
    move_last(parent_ids_);
    move_last(loaders_);
    move_last(kinds_);
  }
  evict_list_.clear();
}

}  // namespace qir::watcher
