#pragma once
// The filesystem router: the pages directory of a project as a flat list of
// routes, loaded once when the bundler is configured and read-only after
// that. Every page file and every subdirectory is a route, depth first: in
// each directory static names come first, then dynamic ones, then catch-alls,
// each group by name; a directory route's subtree follows it directly.
//
// Route names are views into the file system's name storage, which lives for
// the whole process, so the list copies no text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/fs.h"
#include "global/error.h"
#include "options/framework.h"

namespace qir::logger {
class Log;
}
namespace qir::resolver {
class Resolver;
struct DirInfo;
}  // namespace qir::resolver

namespace qir::router {

/// What a route name's segment matches.
enum class SegmentKind : uint8_t {
  optional_catch_all = 1,  ///< [[...x]]
  catch_all = 2,           ///< [...x]
  dynamic = 3,             ///< [x]
  static_ = 4,             ///< anything else
};

/// A name's segment descriptor: kind in bits 28-31, the parameter name's
/// length in bits 14-27 and its offset in bits 0-13.
struct Segment {
  uint32_t packed = 0;

  static constexpr Segment make(SegmentKind kind, uint32_t offset, uint32_t length) {
    return Segment{(static_cast<uint32_t>(kind) << 28) | ((length & 0x3FFF) << 14) | (offset & 0x3FFF)};
  }
  constexpr SegmentKind kind() const { return static_cast<SegmentKind>(packed >> 28); }
  constexpr uint32_t length() const { return (packed >> 14) & 0x3FFF; }
  constexpr uint32_t offset() const { return packed & 0x3FFF; }
};

/// A directory route's descendants: they start right after it.
struct Children {
  uint16_t first = 0;
  uint16_t count = 0;
};

/// The parent index of a top-level route.
inline constexpr uint16_t kTopLevel = 0xFFFF;

/// One page file or directory under the routes directory.
struct Route {
  /// The entry's name without its extension ("[id]", "about", "blog").
  std::string_view name;
  /// The entry's full name ("[id].tsx"; a directory's name).
  std::string_view entry_name;
  /// Wyhash (seed 0) of `name`, low 32 bits.
  uint32_t name_hash = 0;
  /// Wyhash (seed 0) of the route path, low 32 bits: the path relative to
  /// the routes directory without the extension ("blog/[slug]").
  uint32_t path_hash = 0;
  uint16_t parent = kTopLevel;
  Segment part;
  /// Descendants of a directory route (all of them, not only the direct
  /// children); 0, 0 for a file.
  Children children;
  /// The file system's entry of the file or directory; entries never move.
  fs::Entry* entry = nullptr;

  /// A directory (an empty one has no descendants, yet is no page).
  bool is_directory = false;

  /// One route of `entry_name` in the directory `dir` (relative to the routes
  /// directory; "" at its top); `extension` includes the dot and is empty
  /// for a directory.
  static Route parse(std::string_view entry_name, std::string_view dir, std::string_view extension,
                     fs::Entry* entry);
};

/// The routes, stored column by column: matching scans the 32-bit hashes.
class RouteList {
 public:
  size_t size() const { return names_.size(); }
  void append(const Route& route);
  Route at(size_t i) const;

  std::string_view name(size_t i) const { return names_[i]; }
  uint32_t nameHash(size_t i) const { return name_hashes_[i]; }
  uint32_t pathHash(size_t i) const { return path_hashes_[i]; }
  uint16_t parent(size_t i) const { return parents_[i]; }
  Children children(size_t i) const { return children_[i]; }
  bool isDirectory(size_t i) const { return directories_[i]; }
  fs::Entry* entry(size_t i) const { return entries_[i]; }
  void setChildrenCount(size_t i, uint16_t count) { children_[i].count = count; }

 private:
  std::vector<std::string_view> names_;
  std::vector<std::string_view> entry_names_;
  std::vector<uint32_t> name_hashes_;
  std::vector<uint32_t> path_hashes_;
  std::vector<uint16_t> parents_;
  std::vector<Segment> parts_;
  std::vector<Children> children_;
  std::vector<fs::Entry*> entries_;
  std::vector<bool> directories_;
};

/// The most routes a router holds: indices are 16 bits and 0xFFFF marks the
/// top level.
inline constexpr size_t kMaxRoutes = 0xFFFE;

class Router {
 public:
  Router(fs::FileSystem& fs, options::RouteConfig config) : fs_(fs), config_(std::move(config)) {}

  /// Loads the routes under the routes directory's record. A subdirectory
  /// without a record or an unreadable listing only drops that entry; what
  /// reading the directories meets goes to `log`. TooManyRoutes past
  /// kMaxRoutes routes (16-bit indices).
  Result<void> loadRoutes(const resolver::DirInfo& root, resolver::Resolver& resolver, logger::Log& log);

  /// The absolute path of every file route, in list order.
  Result<std::vector<std::string>> getEntryPoints() const;

  const RouteList& routes() const { return routes_; }
  const options::RouteConfig& config() const { return config_; }
  fs::FileSystem& fileSystem() const { return fs_; }
  /// The top-level file named "index", if any.
  std::optional<uint32_t> index() const { return index_; }

  /// Set by the bundler when the framework has a client entry point.
  bool client_entry_enabled = false;

 private:
  Result<void> loadDirectory(const fs::DirEntry& listing, resolver::Resolver& resolver, uint16_t parent,
                             logger::Log& log);
  Result<void> append(const Route& route);

  fs::FileSystem& fs_;
  options::RouteConfig config_;
  RouteList routes_;
  std::optional<uint32_t> index_;
};

}  // namespace qir::router
