#include "http/file_changes.h"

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

// What a file's path names now, next to the file that was watched there.
enum class AtPath { same, nothing, another };

AtPath atPath(platform::FileIdentity watched, std::string_view path) {
  const platform::FileIdentity named = platform::FileIdentity::of(path);
  if (named == platform::FileIdentity{}) return AtPath::nothing;
  return named == watched ? AtPath::same : AtPath::another;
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

void FileChanges::onFileUpdate(watcher::Watcher& watcher, const watcher::WatchEvent& event) {
  const uint32_t timestamp = static_cast<uint32_t>((platform::monotonicNanos() - start_ns_) / 1000000);
  std::string path;
  WatchKind kind;
  platform::FileIdentity identity;
  {
    MutexGuard lock(watcher.mutex());
    if (event.index >= watcher.size() || watcher.id(event.index) != event.id) return;
    watcher.countEvent(event.index);
    path = std::string(watcher.path(event.index));
    kind = watcher.kind(event.index);
    identity = watcher.identity(event.index);
  }
  const bool gone = event.op & (platform::kFileDeleted | platform::kFileMoved);
  const bool written = event.op & platform::kFileWritten;

  if (kind == WatchKind::directory) {
    resolver::Resolver::forgetDirectory(fs_, path, &directories_);
    // An import of any module may resolve to another file now.
    if (modules) modules->clear();
    if (gone) {
      MutexGuard lock(watcher.mutex());
      watcher.evict(event.index);
      for (size_t i = 0; i < watcher.size(); ++i) {
        if (watcher.parentId(i) == event.id) watcher.evict(static_cast<uint16_t>(i));
      }
    }
    auto relative = fs_.relativeTo(path);
    std::string_view shown = relative.ok() ? *relative : std::string_view(path);
    if (Output::colors()) {
      Output::prettyln<"📁  <d>Dir change: {s}<r>">(shown);
    } else {
      Output::prettyln<"    Dir change: {s}">(shown);
    }
    if (!gone) {
      // A file that left its path and is back (re-created, moved back).
      returned_.clear();
      watcher.findReturned(event.id, returned_);
      for (uint32_t id : returned_) {
        std::string returned_path;
        {
          MutexGuard lock(watcher.mutex());
          std::optional<size_t> at = watcher.indexOf(id);
          if (!at) continue;
          returned_path = std::string(watcher.path(*at));
        }
        announce(timestamp, id, returned_path);
      }
    }
  } else if (gone || (event.op & platform::kFileMetadata)) {
    // A delete, a move or a change of the link count: the path may name
    // nothing now, another file (a rename over it: an editor's save, a
    // checkout), or still the same file (a touch, a move away and back).
    AtPath now = atPath(identity, path);
    // A file made where a deleted one was may get its inode number: it is
    // another file all the same, and the deleted one's watch is gone.
    if ((event.op & platform::kFileDeleted) && now == AtPath::same) now = AtPath::another;
    switch (now) {
      case AtPath::nothing: {
        if (modules) modules->drop(path);
        watcher.lose(event.id);
        auto relative = fs_.relativeTo(path);
        Output::prettyln<"<d>File changed: {s}<r>">(relative.ok() ? *relative : std::string_view(path));
        break;
      }
      case AtPath::another:
        // Watched again in its place before anyone hears of it: the next
        // edit is not missed, and the id names a file all along.
        if (!watcher.rewatch(event.id)) watcher.lose(event.id);
        announce(timestamp, event.id, path);
        break;
      case AtPath::same:
        if (written) announce(timestamp, event.id, path);
        break;
    }
  } else if (written) {
    announce(timestamp, event.id, path);
  }
  Output::flush();
  watcher.flushEvictions();
}

}  // namespace qir::http
