#pragma once
// What a change of a watched item means to the development server: a
// project directory's cached listing and records are forgotten, so the next
// lookup reads it again; a path whose file or directory was replaced, left
// or came back is looked at again, with everything below it; a file that
// is back or replaced, or written, is announced to the hot-reload clients.

#include <functional>
#include <string_view>
#include <vector>

#include "fs/fs.h"
#include "http/module_cache.h"
#include "options/loader.h"
#include "resolver/dir_info.h"
#include "watcher/watcher.h"

namespace qir::http {

class FileChanges {
 public:
  /// Sends one message to every hot-reload client.
  using Broadcast = std::function<void(std::string_view)>;

  /// `directories`: the directory records a changed directory is
  /// forgotten from (the serving session's).
  FileChanges(fs::FileSystem& fs, resolver::DirInfoMap& directories, const options::LoaderMap& loaders,
              uint64_t start_ns)
      : fs_(fs), directories_(directories), loaders_(loaders), start_ns_(start_ns) {}

  /// Where file-change messages go (none until a websocket route exists).
  Broadcast broadcast;
  /// The kept modules that a change makes stale, when there are any.
  ModuleCache* modules = nullptr;

  /// The watcher's handler for one event.
  void onFileUpdate(watcher::Watcher& watcher, const watcher::WatchEvent& event);

  /// The 10-byte file-change message: timestamp, kind 2, id, wire loader.
  static std::string message(uint32_t timestamp, uint32_t id, uint8_t wire_loader);
  /// The loader sent for a path: its loader's wire value, 6 (file) for none.
  uint8_t wireLoader(std::string_view path) const;

 private:
  /// Tells the clients and the terminal that the file `id` at `path` changed.
  void announce(uint32_t timestamp, uint32_t id, std::string_view path);
  /// Forgets what was read of the directory at `path`, and says so.
  void directoryChanged(std::string_view path);
  /// What the paths that were looked at again came to.
  void apply(uint32_t timestamp, const std::vector<watcher::PathChange>& changes);
  /// After the kernel dropped events: every directory is read again and
  /// every file that is there announced, since any of them may have changed.
  void recoverLostEvents(watcher::Watcher& watcher, uint32_t timestamp);

  fs::FileSystem& fs_;
  resolver::DirInfoMap& directories_;
  const options::LoaderMap& loaders_;
  uint64_t start_ns_;
  /// What an event's paths came to (watcher thread only).
  std::vector<watcher::PathChange> changes_;
};

}  // namespace qir::http
