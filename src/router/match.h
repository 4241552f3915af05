#pragma once
// Matching a request path against the loaded routes: the index route, a
// static lookup by path hash (a directory answers through its index file),
// then dynamic matching segment by segment, with the parameters of "[x]"
// segments. A path reached only by stripping "/" or "/index" from its end
// carries a redirect to the short form.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "fs/fs.h"
#include "router/router.h"

namespace qir::router {

/// One parameter of a dynamic match: its name inside the match's `name` and
/// its value inside the request path.
struct Param {
  std::string_view name;
  std::string_view value;
  SegmentKind kind = SegmentKind::dynamic;
};

/// Where a match builds its texts (the file's absolute path, then the route
/// path of a dynamic match) and keeps its working lists. Owned by the
/// request.
struct MatchBuffer {
  std::array<char, 2 * (fs::kMaxPathLength + 1)> bytes;
  /// One segment of the request path.
  struct Segment {
    std::string_view text;
    uint32_t hash;
  };
  std::vector<Segment> segments;
  /// The parameters of the dynamic match being tried.
  std::vector<Param> params;
};

/// The route a request path matched. Texts point into the route list, the
/// file system's name storage, the request path and the match buffer.
struct Match {
  /// The route's entry name ("[slug].tsx").
  std::string_view pathname;
  /// Absolute path of the page file.
  std::string_view file_path;
  /// Static and index matches: the route's name; dynamic matches: the route
  /// path ("blog/[slug]").
  std::string_view name;
  /// The page file's name.
  std::string_view basename;
  /// The route's path hash (of "index" for the index route).
  uint32_t hash = 0;
  /// Deepest parameter first. A view of a per-thread list that the next
  /// match on the thread overwrites: copy it to keep it.
  std::span<const Param> params;
  /// Set when the path was reached by stripping a trailing "/" or "/index":
  /// the short path to redirect to (without its leading "/").
  std::optional<std::string_view> redirect_path;
  bool client_entry_enabled = false;
};

/// Whether a request with this extension (without its dot) is for the
/// router: pages have none, or ask for "json".
inline bool isRoutable(std::string_view extension) { return extension.empty() || extension == "json"; }

/// Matches `path` (the decoded request path without its leading "/" and
/// without the query) against `router`'s routes.
std::optional<Match> match(const Router& router, std::string_view path, MatchBuffer& buffer);

}  // namespace qir::router
