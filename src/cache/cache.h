#pragma once
// The file cache: cache::Fs reads whole source files through the
// file-system layer and records a modification key for each.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "fs/fs.h"
#include "fs/mod_key.h"
#include "global/error.h"
#include "js_ast/arena.h"
#include "js_ast/module_ast.h"
#include "js_parser/parser_options.h"
#include "lock/mutex.h"
#include "logger/logger.h"
#include "options/defines.h"

namespace qir::cache {

/// One file read: its contents and its modification key when one could be
/// trusted.
struct Entry {
  std::string_view contents;
  std::optional<fs::ModKey> mod_key;
  /// Keeps fresh contents alive (content-map and fresh-allocation forms).
  std::shared_ptr<const std::string> storage;
};

/// Where the contents of a read live; chosen when the reading component is
/// made.
enum class FsForm : uint8_t {
  /// Every file read once per cache; entries live as long as the cache.
  content_map,
  /// Into the cache's shared buffer, valid until the next read.
  shared_buffer,
  /// A fresh allocation owned by the caller.
  fresh_allocation,
};

class Fs {
 public:
  explicit Fs(FsForm form) : form_(form) {}
  Fs(const Fs&) = delete;
  Fs& operator=(const Fs&) = delete;

  /// Reads the whole file at `path` (absolute). With `dirfd` of 1 or more the
  /// path's last segment is opened relative to that directory; `fd`, when
  /// given, is an open descriptor of the file that is used and never closed.
  Result<Entry> readFile(fs::FileSystem& fs, std::string_view path, int dirfd = 0, std::optional<int> fd = {});

  /// The read for bundle workers: into the caller's own shared buffer.
  static Result<Entry> readFileShared(fs::FileSystem& fs, std::string_view path, int dirfd, std::optional<int> fd,
                                      std::string& shared);

  FsForm form() const { return form_; }

 private:
  static Result<Entry> read(fs::FileSystem& fs, std::string_view path, int dirfd, std::optional<int> fd,
                            std::string* shared);

  FsForm form_;
  /// Keys are copies: callers' path texts may not outlive the cache.
  struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
  };
  /// The content map in shards by the path's hash, each under a lock of
  /// its own: the build's threads read other files.
  using Entries = std::unordered_map<std::string, Entry, PathHash, std::equal_to<>>;
  struct Shard {
    Mutex mutex;
    Entries entries;
  };
  static constexpr size_t kShards = 64;
  Shard& shardOf(std::string_view path) { return shards_[PathHash{}(path) % kShards]; }
  Shard shards_[kShards];
  std::string shared_buffer_;
};

/// Whether a file modified at `mtime` (ns) may be keyed at wall-clock time
/// `now` (ns): not when it lies later than now within the same second.
bool modKeyIsTrustworthy(__int128 mtime, __int128 now);

}  // namespace qir::cache
