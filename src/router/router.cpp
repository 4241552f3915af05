/*
 * Turns a directory tree of pages into the flat route list that requests are matched against, and
 * can give back the paths of its page files. loadRoutes fixes the routes directory and hands over
 * to loadDirectory, which sorts one listing, appends rows for the entries it accepts and calls
 * itself for a subdirectory before going on to the next entry. Parents and child ranges are stored
 * as row positions, so rows must not be reordered or removed once appended.
 */
#include "router/router.h"

#include <algorithm>
#include <array>

#include "fs/resolve_path.h"
#include "resolver/resolver.h"
#include "string_immutable/wyhash.h"

namespace qir::router {
namespace {

uint32_t hash32(std::string_view text) { return static_cast<uint32_t>(wyhash(0, text)); }

// The parameter name of "[x]", "[...x]" or "[[...x]]"; anything else, and a
// name without its closing bracket, is static.
Segment parseSegment(std::string_view name) {
  const size_t n = name.size();
  // The static answer covers the whole name and stands unless a branch below finds its closing
  // bracket.
  Segment part = Segment::make(SegmentKind::static_, 0, static_cast<uint32_t>(n));
  if (n < 2 || name[0] != '[') return part;
  auto closing = [&](size_t from) { return name.find(']', from); };
  if (name[1] == '.') {
    if (n > 4 && name[2] == '.' && name[3] == '.') {
      if (size_t i = closing(4); i != std::string_view::npos) {
        // For "[...slug]" the bracket is found at 8, giving offset 4 and length 4, so the dots
        // stay out of the parameter name.
        part = Segment::make(SegmentKind::catch_all, 4, static_cast<uint32_t>(i - 4));
      }
    }
  } else if (name[1] == '[') {
    if (n > 5 && name.substr(1, 4) == "[...") {
      if (size_t i = closing(5); i != std::string_view::npos) {
        part = Segment::make(SegmentKind::optional_catch_all, 5, static_cast<uint32_t>(i - 5));
      }
    }
  } else if (name[1] != ']') {
    if (size_t i = closing(2); i != std::string_view::npos) {
      // "[id]" has its bracket at 3, which gives offset 1 and length 2. "[]" does not get here and
      // stays static.
      part = Segment::make(SegmentKind::dynamic, 1, static_cast<uint32_t>(i - 1));
    }
  }
  return part;
}

}  // namespace

// `extension` must be the tail of `entry_name`, as only its length is used to cut the name. The
// parent, child range and directory flag keep their defaults until loadDirectory fills them in.
Route Route::parse(std::string_view entry_name, std::string_view dir, std::string_view extension, fs::Entry* entry) {
  Route route;
  route.entry_name = entry_name;
  route.name = entry_name.substr(0, entry_name.size() - extension.size());
  route.name_hash = hash32(route.name);
  route.entry = entry;
  route.part = parseSegment(route.name);

  // The route path: "dir/name", without a leading '/'.
  std::string path;
  path.reserve(dir.size() + 1 + route.name.size());
  path += dir;
  if (!dir.empty() && dir.back() != '/') path += '/';
  path += route.name;
  // Hashed in the form match looks up, without a leading slash: "[slug].tsx" in "blog" gives the
  // hash of "blog/[slug]".
  std::string_view hashed = path;
  if (!hashed.empty() && hashed.front() == '/') hashed.remove_prefix(1);
  route.path_hash = hash32(hashed);
  return route;
}

// Each column grows by one per call, so one index reads the same route in all of them. A new Route
// field needs a column here and a read in at.
void RouteList::append(const Route& route) {
  names_.push_back(route.name);
  entry_names_.push_back(route.entry_name);
  name_hashes_.push_back(route.name_hash);
  path_hashes_.push_back(route.path_hash);
  parents_.push_back(route.parent);
  parts_.push_back(route.part);
  children_.push_back(route.children);
  entries_.push_back(route.entry);
  directories_.push_back(route.is_directory);
}

Route RouteList::at(size_t i) const {
  Route route;
  route.name = names_[i];
  route.entry_name = entry_names_[i];
  route.name_hash = name_hashes_[i];
  route.path_hash = path_hashes_[i];
  route.parent = parents_[i];
  route.part = parts_[i];
  route.children = children_[i];
  route.entry = entries_[i];
  route.is_directory = directories_[i];
  return route;
}

Result<void> Router::append(const Route& route) {
  // The last index handed out is 0xFFFD, so a child range starting one row later still fits 16
  // bits and no row shares its index with kTopLevel.
  if (routes_.size() >= kMaxRoutes) return Error::TooManyRoutes;
  routes_.append(route);
  return {};
}

Result<void> Router::loadRoutes(const resolver::DirInfo& root, resolver::Resolver& resolver, logger::Log& log) {
  // Set before the walk, which measures relative directories against it; match.cpp cuts the same
  // prefix from entry directories.
  config_.dir = std::string(root.path);
  if (!root.listing) return {};
  return loadDirectory(*root.listing, resolver, kTopLevel, log);
}

Result<void> Router::loadDirectory(const fs::DirEntry& listing, resolver::Resolver& resolver, uint16_t parent,
                                   logger::Log& log) {
  // The directory relative to the routes directory ("" at its top).
  std::string_view routes_dir = options::trimTrailingSlashes(config_.dir);
  std::string_view relative_dir = options::trimTrailingSlashes(listing.dir);
  relative_dir = relative_dir.size() > routes_dir.size() ? relative_dir.substr(routes_dir.size() + 1) : "";

  // The listing's own order differs between machines; a fixed one keeps
  // routes and builds the same everywhere, and putting static names before
  // dynamic ones and catch-alls lets "posts" win over a sibling "[tab]".
  std::vector<fs::Entry*> entries;
  entries.reserve(listing.size());
  for (size_t i = 0; i < listing.size(); ++i) entries.push_back(listing.at(i));
  auto rank = [](const fs::Entry* entry) {
    std::string_view name = entry->base();
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
    // Kinds count down from static to optional catch-all, so the negated value sorts static names
    // first: "about.tsx" ranks -4 and "[id].tsx" -3.
    return -static_cast<int>(parseSegment(name).kind());
  };
  std::stable_sort(entries.begin(), entries.end(), [&](const fs::Entry* a, const fs::Entry* b) {
    int ra = rank(a), rb = rank(b);
    return ra != rb ? ra < rb : a->base() < b->base();
  });

  for (fs::Entry* entry : entries) {
    std::string_view name = entry->base();
    if (name.empty() || name.front() == '.') continue;

    if (entry->kind(fs_.fs) == fs::EntryKind::Dir) {
      if (name == fs::kNodeModules.name) continue;
      std::array<char, fs::kMaxPathLength + 1> buffer;
      auto path = resolve_path::joinAbsStringBuf(fs_.top_level_dir, buffer, {entry->dir, name});
      if (!path.ok()) continue;
      resolver::DirInfo* dir = resolver.readDirInfoIgnoreError(*path, log);
      if (!dir) continue;

      // Read before the append, this is the row the directory is about to get; its direct children
      // receive it as their parent.
      const auto index = static_cast<uint16_t>(routes_.size());
      Route route = Route::parse(name, relative_dir, "", entry);
      route.parent = parent;
      route.is_directory = true;
      route.children.first = static_cast<uint16_t>(index + 1);
      if (auto appended = append(route); !appended.ok()) return appended;
      if (dir->listing) {
        if (auto loaded = loadDirectory(*dir->listing, resolver, index, log); !loaded.ok()) return loaded;
      }
      // Known only after the recursion. A directory at row 3 whose subtree fills rows 4 to 7
      // leaves a size of 8, so the count is 4.
      routes_.setChildrenCount(index, static_cast<uint16_t>(routes_.size() - index - 1));
      continue;
    }

    // A page's extension runs from the last dot; it needs a byte after it.
    size_t dot = name.rfind('.');
    // Skips names such as "README", and "page." with nothing after its dot.
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot < 2) continue;
    std::string_view extension = name.substr(dot);
    for (const std::string& configured : *config_.extensions) {
      if (extension.substr(1) != configured) continue;
      Route route = Route::parse(name, relative_dir, extension, entry);
      route.parent = parent;
      // The size before the append is this file's row. If "index.js" and "index.tsx" are both
      // accepted, the later one in sort order is kept.
      if (parent == kTopLevel && route.name == "index") index_ = static_cast<uint32_t>(routes_.size());
      if (auto appended = append(route); !appended.ok()) return appended;
    }
  }
  return {};
}

Result<std::vector<std::string>> Router::getEntryPoints() const {
  std::vector<std::string> paths;
  for (size_t i = 0; i < routes_.size(); ++i) {
    const fs::Entry* entry = routes_.entry(i);
    if (routes_.isDirectory(i) || !entry) continue;
    std::array<char, fs::kMaxPathLength + 1> buffer;
    auto path = resolve_path::joinAbsStringBuf(fs_.top_level_dir, buffer, {entry->dir, entry->base()});
    // One path that cannot be joined fails the whole call, whereas loadDirectory passes over such
    // a directory.
    if (!path.ok()) return path.error();
    paths.emplace_back(*path);
  }
  return paths;
}

}  // namespace qir::router
