/*
 * Finds the page file that serves a request path. The path is first cut to its short form; an
 * empty one goes to the router's index route, while others get a scan by whole-path hash and then,
 * if that gives nothing, a recursive walk comparing one segment per directory level. A successful
 * result comes from fileMatch in each case. The router is only read; texts and parameters are
 * written into the caller's buffer, so a result holds until that buffer serves another match.
 */
#include "router/match.h"

#include <algorithm>
#include <span>

#include "fs/resolve_path.h"
#include "string_immutable/wyhash.h"

namespace qir::router {
namespace {

// Must stay the same function as hash32 in router.cpp: request hashes are compared with the ones
// stored there, and another seed or width would make lookups miss.
uint32_t hash32(std::string_view text) { return static_cast<uint32_t>(wyhash(0, text)); }
const uint32_t kIndexHash = hash32("index");

class Matcher {
 public:
  Matcher(const Router& router, MatchBuffer& buffer) : router_(router), list_(router.routes()), buffer_(buffer) {}

  // The page file of route `i`: its absolute path in the buffer's first half.
  std::optional<Match> fileMatch(size_t i, std::string_view name) {
    const fs::Entry* entry = list_.entry(i);
    if (!entry) return std::nullopt;
    std::span<char> half(buffer_.bytes.data(), fs::kMaxPathLength + 1);
    auto path = resolve_path::joinAbsStringBuf(router_.fileSystem().top_level_dir, half, {entry->dir, entry->base()});
    if (!path.ok()) return std::nullopt;
    Route route = list_.at(i);
    Match m;
    m.file_path = *path;
    m.name = name;
    m.pathname = route.entry_name;
    m.basename = entry->base();
    m.hash = route.path_hash;
    m.client_entry_enabled = router_.client_entry_enabled;
    return m;
  }

  // The first direct child of directory `dir` that is a file named index.
  std::optional<size_t> indexChild(size_t dir) const {
    // The range covers the whole subtree, so the parent test is what keeps "blog/2024/index" from
    // answering for "blog".
    Children children = list_.children(dir);
    for (size_t c = children.first; c < size_t(children.first) + children.count; ++c) {
      if (list_.parent(c) == dir && !list_.isDirectory(c) && list_.nameHash(c) == kIndexHash) return c;
    }
    return std::nullopt;
  }

  // The first row with the path's hash decides alone. A directory without an index file gives none
  // here, and match then goes on to dynamicMatch, where a sibling file "blog.tsx" can still answer
  // for "blog".
  std::optional<Match> staticMatch(std::string_view path, bool stripped) {
    const uint32_t h = hash32(path);
    for (size_t i = 0; i < list_.size(); ++i) {
      if (list_.pathHash(i) != h) continue;
      if (!list_.isDirectory(i)) {
        auto m = fileMatch(i, list_.name(i));
        if (m) {
          m->hash = h;
          if (stripped) m->redirect_path = path;
        }
        return m;
      }
      if (auto child = indexChild(i)) return fileMatch(*child, list_.name(*child));
      return std::nullopt;
    }
    return std::nullopt;
  }

  std::optional<Match> dynamicMatch(std::string_view path) {
    buffer_.segments.clear();
    buffer_.params.clear();
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      std::string_view segment = path.substr(start, end - start);
      if (!segment.empty() && segment != ".") buffer_.segments.push_back({segment, hash32(segment)});
      start = end + 1;
    }
    for (size_t i = 0; i < list_.size(); ++i) {
      if (list_.parent(i) != kTopLevel) continue;
      if (matchRoute(i, 0, 0)) {
        // The span is taken once the walk is over, because push_back may move the vector's storage
        // while parameters are being added.
        result_->params = buffer_.params;
        return result_;
      }
    }
    return std::nullopt;
  }

 private:
  // Route `i` at segment `depth`; `ancestors` is the length of the route path
  // above it (names and their slashes).
  bool matchRoute(size_t i, size_t depth, size_t ancestors) {
    const bool directory = list_.isDirectory(i);
    if (depth >= buffer_.segments.size()) return false;
    const size_t remaining = buffer_.segments.size() - depth - 1;
    // A directory needs a further segment for its children, a file must use up the last one. For
    // "blog/a" at depth 0 one segment remains, so the file "blog.tsx" is turned down and the
    // directory "blog" is entered.
    if (directory ? remaining == 0 : remaining != 0) return false;
    Route route = list_.at(i);
    if (route.part.kind() == SegmentKind::static_ && buffer_.segments[depth].hash != route.name_hash) return false;

    if (directory) {
      const size_t params_before = buffer_.params.size();
      bool found = false;
      for (size_t c = route.children.first; c < size_t(route.children.first) + route.children.count; ++c) {
        if (list_.parent(c) == i && matchRoute(c, depth + 1, ancestors + route.name.size() + 1)) {
          found = true;
          break;
        }
      }
      if (!found) {
        buffer_.params.resize(params_before);
        return false;
      }
    } else {
      // The route path, "dir/name", after the file path in the buffer.
      std::span<char> half(buffer_.bytes.data() + fs::kMaxPathLength + 1, fs::kMaxPathLength + 1);
      std::string_view routes_dir = options::trimTrailingSlashes(router_.config().dir);
      std::string_view dir = options::trimTrailingSlashes(route.entry->dir);
      // With routes in "/app/pages", "/app/pages/blog" becomes "blog". Only lengths are compared,
      // so the entry has to lie under the routes directory.
      dir = dir.size() > routes_dir.size() ? dir.substr(routes_dir.size() + 1) : "";
      const size_t length = dir.size() + (dir.empty() ? 0 : 1) + route.name.size();
      if (length > half.size()) return false;
      char* out = half.data();
      std::copy(dir.begin(), dir.end(), out);
      if (!dir.empty()) out[dir.size()] = '/';
      std::copy(route.name.begin(), route.name.end(), out + length - route.name.size());
      result_ = fileMatch(i, std::string_view(half.data(), length));
      if (!result_) return false;
    }

    // Catch-all segments match one segment too, without a parameter.
    if (route.part.kind() == SegmentKind::dynamic) {
      // The result is set even when this is a directory, since a directory succeeds only through a
      // child, down to a file. For the file of "blog/[slug]", ancestors is 5, the offset 1 and the
      // length 4, which cuts out "slug".
      std::string_view name = result_->name.substr(ancestors + route.part.offset(), route.part.length());
      buffer_.params.push_back({name, buffer_.segments[depth].text, SegmentKind::dynamic});
    }
    return true;
  }

  const Router& router_;
  const RouteList& list_;
  MatchBuffer& buffer_;
  std::optional<Match> result_;
};

}  // namespace

std::optional<Match> match(const Router& router, std::string_view path, MatchBuffer& buffer) {
  // Trailing "/" and "/index" name the same page, reached through a redirect.
  bool stripped = false;
  if (!path.empty()) {
    if (path.back() == '/') {
      path.remove_suffix(1);
      stripped = true;
    }
    // Repeated, so "blog/index/index" also ends as "blog"; "/index" alone becomes empty and means
    // the index route.
    while (path.size() >= 6 && path.ends_with("/index")) {
      path.remove_suffix(6);
      stripped = true;
    }
  }
  if (path == ".") {
    path = {};
    stripped = false;
  } else if (path == "index") {
    path = {};
    stripped = true;
  }

  Matcher matcher(router, buffer);
  if (path.empty()) {
    if (!router.index()) return std::nullopt;
    auto m = matcher.fileMatch(*router.index(), router.routes().name(*router.index()));
    if (m) m->hash = kIndexHash;
    return m;
  }
  if (auto m = matcher.staticMatch(path, stripped)) return m;
  return matcher.dynamicMatch(path);
}

}  // namespace qir::router
