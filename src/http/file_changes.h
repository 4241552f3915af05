#pragma once
// What a change of a watched item means to the development server: a
// project directory's cached listing and records are forgotten, so the next
// lookup reads it again; a deleted or moved directory stops being watched;
// a file that leaves its path is kept until a file of that path is back,
// which is then announced; a written or replaced file is announced to the
// hot-reload clients.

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

  fs::FileSystem& fs_;
  resolver::DirInfoMap& directories_;
  const options::LoaderMap& loaders_;
  uint64_t start_ns_;
  /// The files a directory's change brought back (watcher thread only).
  std::vector<uint32_t> returned_;
};

}  // namespace qir::http
