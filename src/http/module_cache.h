#pragma once
// The development server's transformed modules, kept between requests, so
// that a module is transformed again only once its file changed. An entry
// is the text built from a file together with the file's identity when it
// was read (device, inode, size, modification time): it answers a request
// only while the file still has that identity. The watcher's reports drop
// entries too: a changed file's own, and every one when a directory
// changes (an import may now resolve to another file). What else shapes a
// module (the options, the node_modules bundle, the origin) is the
// server's for its whole life. Every kept text has an entity tag, so a
// revalidation of any module is answered 304. Safe from every thread.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "string_mutable/mutable_string.h"

namespace qir::http {

class ModuleCache {
 public:
  /// What a file was when it was read.
  struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    /// Nanoseconds since the epoch.
    __int128 mtime = 0;
    bool operator==(const FileIdentity&) const = default;
    /// The identity of the regular file at `path` (or open as `fd`); none
    /// for anything else.
    static std::optional<FileIdentity> of(std::string_view path);
    static std::optional<FileIdentity> ofOpen(int fd);
  };
  struct Module {
    MutableString text;
    std::string etag;
  };
  using Kept = std::shared_ptr<const Module>;

  /// At most `max_bytes` of text are kept; the oldest entries go first.
  explicit ModuleCache(size_t max_bytes = kDefaultMaxBytes) : max_bytes_(max_bytes) {}

  /// Counts the drops: a build that started before one may have read what
  /// the dropped entry was dropped for.
  uint64_t generation() const;
  /// The module built from `path` while it had `identity`.
  Kept find(std::string_view path, const FileIdentity& identity) const;
  /// Keeps `text`, built from `path` with `identity` after generation
  /// `since`, and returns it with its tag, to answer with. A text with
  /// little unused room is taken (a large module then costs no copy, nor
  /// fresh pages to copy into), any other is copied. It is not kept when
  /// an entry was dropped since; null (and `text` untouched) when it is
  /// too large to keep.
  Kept keep(std::string_view path, const FileIdentity& identity, MutableString& text, uint64_t since);
  /// The watcher saw `path` change (or go).
  void drop(std::string_view path);
  /// Something changed that every module may depend on.
  void clear();

  static constexpr size_t kDefaultMaxBytes = 32u << 20;

 private:
  struct Entry {
    FileIdentity identity;
    Kept module;
    uint64_t order = 0;
  };
  struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
  };
  void evictOver(size_t bytes);

  mutable std::mutex lock_;
  std::unordered_map<std::string, Entry, PathHash, std::equal_to<>> entries_;
  /// Paths in the order their entries were kept, with that order's number
  /// (a path kept again is a newer entry; its old place is skipped).
  std::deque<std::pair<std::string, uint64_t>> order_;
  uint64_t next_order_ = 0;
  size_t bytes_ = 0;
  size_t max_bytes_;
  uint64_t generation_ = 0;
};

}  // namespace qir::http
