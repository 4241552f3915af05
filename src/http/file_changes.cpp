#include "http/file_changes.h"

#include <algorithm>
#include <cstring>

#include "global/output.h"
#include "options/output_path.h"
#include "platform/file_events.h"
#include "platform/time.h"
#include "resolver/resolver.h"

namespace qir::http {
namespace {

using watcher::WatchKind;

void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

std::string FileChanges::message(uint32_t timestamp, uint32_t id, uint8_t wire_loader) {
  std::string out;
  out.reserve(10);
  putU32(out, timestamp);
  out.push_back(2);
  putU32(out, id);
  out.push_back(static_cast<char>(wire_loader));
  return out;
}

uint8_t FileChanges::wireLoader(std::string_view path) const {
  std::string_view ext = options::extensionOf(path);
  auto it = ext.empty() ? loaders_.end() : loaders_.find(std::string(ext));
  if (it == loaders_.end()) return static_cast<uint8_t>(options::loaderToApi(options::Loader::file));
  return static_cast<uint8_t>(options::loaderToApi(it->second));
}

void FileChanges::announce(uint32_t timestamp, uint32_t id, std::string_view path) {
  // Before anyone hears of the change: a request it prompts builds the
  // file again.
  if (modules) modules->drop(path);
  if (broadcast) broadcast(message(timestamp, id, wireLoader(path)));
  auto relative = fs_.relativeTo(path);
  std::string_view shown = relative.ok() ? *relative : path;
  if (Output::colors()) {
    Output::prettyln<"📜  <d>File change: {s}<r>">(shown);
  } else {
    Output::prettyln<"   File change: {s}">(shown);
  }
}

void FileChanges::directoryChanged(std::string_view path) {
  resolver::Resolver::forgetDirectory(fs_, path, &directories_);
  // An import of any module may resolve to another file now.
  if (modules) modules->clear();
  auto relative = fs_.relativeTo(path);
  std::string_view shown = relative.ok() ? *relative : path;
  if (shown.empty()) shown = ".";  // the project's top
  if (Output::colors()) {
    Output::prettyln<"📁  <d>Dir change: {s}<r>">(shown);
  } else {
    Output::prettyln<"    Dir change: {s}">(shown);
  }
}

void FileChanges::apply(uint32_t timestamp, const std::vector<watcher::PathChange>& changes) {
  // A directory comes before what lies in it: its listing is forgotten
  // before a file in it is announced and built again.
  for (const watcher::PathChange& change : changes) {
    if (change.kind == WatchKind::directory) {
      directoryChanged(change.path);
    } else if (change.lost) {
      if (modules) modules->drop(change.path);
      auto relative = fs_.relativeTo(change.path);
      Output::prettyln<"<d>File changed: {s}<r>">(relative.ok() ? *relative : std::string_view(change.path));
    } else {
      // Watched in its place before anyone hears of it: the next edit is
      // not missed, and the id names a file all along.
      announce(timestamp, change.id, change.path);
    }
  }
}

void FileChanges::recoverLostEvents(watcher::Watcher& watcher, uint32_t timestamp) {
  watcher.reconcileAll(changes_);
  apply(timestamp, changes_);
  // What stayed in its place may have changed unheard too.
  const size_t known = changes_.size();
  {
    MutexGuard lock(watcher.mutex());
    for (size_t i = 0; i < watcher.size(); ++i) {
      const uint32_t id = watcher.id(i);
      auto same = [id](const watcher::PathChange& change) { return change.id == id; };
      if (watcher.lost(i) || std::any_of(changes_.begin(), changes_.begin() + known, same)) continue;
      changes_.push_back({id, std::string(watcher.path(i)), watcher.kind(i), false});
    }
  }
  changes_.erase(changes_.begin(), changes_.begin() + known);
  apply(timestamp, changes_);
}

void FileChanges::onFileUpdate(watcher::Watcher& watcher, const watcher::WatchEvent& event) {
  const uint32_t timestamp = static_cast<uint32_t>((platform::monotonicNanos() - start_ns_) / 1000000);
  changes_.clear();
  if (event.op & platform::kEventsLost) {
    recoverLostEvents(watcher, timestamp);
    Output::flush();
    return;
  }
  std::string path;
  WatchKind kind;
  {
    MutexGuard lock(watcher.mutex());
    std::optional<size_t> at = watcher.indexOf(event.id);
    if (!at) return;
    watcher.countEvent(*at);
    path = std::string(watcher.path(*at));
    kind = watcher.kind(*at);
  }
  const bool self_gone = event.op & (platform::kFileDeleted | platform::kFileMoved);

  if (kind == WatchKind::directory) {
    if (event.op & platform::kEntryChanged) {
      directoryChanged(path);
      // The entry may be a listed file or directory: what it names now.
      std::string entry = path == "/" ? "/" : path + "/";
      entry += event.name;
      watcher.reconcile(watcher::watchId(entry), changes_);
    } else if (self_gone) {
      watcher.reconcile(event.id, changes_);
    }
  } else {
    // A rename over the file or its removal (the link count changed), or
    // a move: the path may name nothing now, or another file.
    if (self_gone || (event.op & platform::kFileMetadata)) watcher.reconcile(event.id, changes_);
    // Announced already when its path names another file now.
    const bool replaced = !changes_.empty() && changes_.front().id == event.id;
    if ((event.op & platform::kFileWritten) && !replaced) announce(timestamp, event.id, path);
  }
  apply(timestamp, changes_);
  Output::flush();
}

}  // namespace qir::http
