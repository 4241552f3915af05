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

// A file whose path no longer names the file that was watched: unlinked
// (the path names nothing) or replaced by a rename over it (an editor's
// atomic save).
enum class Replaced { no, unlinked, renamed_over };

Replaced replacedFile(platform::FileIdentity watched, std::string_view path) {
  if (watched == platform::FileIdentity{}) return Replaced::no;
  const platform::FileIdentity named = platform::FileIdentity::of(path);
  if (named == platform::FileIdentity{}) return Replaced::unlinked;
  return named == watched ? Replaced::no : Replaced::renamed_over;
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

void FileChanges::onFileUpdate(watcher::Watcher& watcher, const watcher::WatchEvent& event) {
  const uint32_t timestamp = static_cast<uint32_t>((platform::monotonicNanos() - start_ns_) / 1000000);
  std::string path;
  WatchKind kind;
  platform::FileIdentity identity;
  options::Loader loader;
  {
    MutexGuard lock(watcher.mutex());
    if (event.index >= watcher.size() || watcher.id(event.index) != event.id) return;
    watcher.countEvent(event.index);
    path = std::string(watcher.path(event.index));
    kind = watcher.kind(event.index);
    identity = watcher.identity(event.index);
    loader = watcher.loader(event.index);
  }
  auto relative = fs_.relativeTo(path);
  std::string shown = relative.ok() ? std::string(*relative) : path;
  const bool gone = event.op & (platform::kFileDeleted | platform::kFileMoved);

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
    if (Output::colors()) {
      Output::prettyln<"📁  <d>Dir change: {s}<r>">(shown);
    } else {
      Output::prettyln<"    Dir change: {s}">(shown);
    }
  } else {
    Replaced replaced = Replaced::no;
    if (!gone && (event.op & platform::kFileMetadata)) replaced = replacedFile(identity, path);
    // Before anyone hears of the change: a request it prompts builds the
    // file again.
    if (modules && (gone || replaced != Replaced::no || (event.op & platform::kFileWritten))) modules->drop(path);
    if (gone || replaced == Replaced::unlinked) {
      watcher.evict(event.index);
      Output::prettyln<"<d>File changed: {s}<r>">(shown);
    } else if (replaced == Replaced::renamed_over || (event.op & platform::kFileWritten)) {
      if (replaced == Replaced::renamed_over) {
        // The new file under the old name is watched before anyone hears
        // of the change, so the next edit is not missed.
        watcher.evict(event.index);
        watcher.flushEvictions();
        (void)watcher.appendFile(path, event.id, loader);
      }
      if (broadcast) broadcast(message(timestamp, event.id, wireLoader(path)));
      if (Output::colors()) {
        Output::prettyln<"📜  <d>File change: {s}<r>">(shown);
      } else {
        Output::prettyln<"   File change: {s}">(shown);
      }
    }
    // A bare change of metadata (a touch, a chmod) changes nothing served.
  }
  Output::flush();
  watcher.flushEvictions();
}

}  // namespace qir::http
