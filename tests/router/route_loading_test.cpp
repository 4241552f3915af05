// Route loading over real page trees: which files become routes, their
// segment descriptors, hashes, parent links and descendant ranges, the index
// route and the entry points.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fs/fs.h"
#include "logger/logger.h"
#include "options/bundle_options.h"
#include "resolver/resolver.h"
#include "router/router.h"
#include "string_immutable/wyhash.h"
#include "support/support.h"

namespace qir::router {
namespace {

uint32_t hash32(std::string_view text) { return static_cast<uint32_t>(wyhash(0, text)); }

// A router loaded from `pages/` of a fresh tree of empty files.
class Pages {
 public:
  explicit Pages(const std::vector<std::string>& files, const std::vector<std::string>& dirs = {}) {
    for (const auto& file : files) tmp.write("pages/" + file, "export default 1;\n");
    for (const auto& dir : dirs) tmp.mkdir("pages/" + dir);
    tmp.mkdir("pages");
    fs = std::make_unique<fs::FileSystem>(tmp.path() + "/");
    log = std::make_unique<logger::Log>(logger::LogLevel::warn);
    map = std::make_unique<resolver::DirInfoMap>();
    resolver = std::make_unique<resolver::Resolver>(options::BundleOptions{}, fs.get(), log.get(), false, map.get());
    router = std::make_unique<Router>(*fs, options::RouteConfig{});
    resolver::DirInfo* root = resolver->readDirInfoIgnoreError(tmp / "pages");
    EXPECT_NE(root, nullptr);
    if (root) {
      EXPECT_TRUE(router->loadRoutes(*root, *resolver).ok());
    }
  }

  /// The index of the route whose entry is named `entry_name` under `parent_name`
  /// ("" for the top level).
  std::optional<size_t> find(std::string_view entry_name, std::string_view parent_name = "") const {
    const RouteList& list = router->routes();
    for (size_t i = 0; i < list.size(); ++i) {
      Route r = list.at(i);
      if (r.entry_name != entry_name) continue;
      std::string_view parent = r.parent == kTopLevel ? "" : list.at(r.parent).name;
      if (parent == parent_name) return i;
    }
    return std::nullopt;
  }

  std::vector<std::string> entryNames() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < router->routes().size(); ++i) names.emplace_back(router->routes().at(i).entry_name);
    std::sort(names.begin(), names.end());
    return names;
  }

  qir::test::TempDir tmp;
  std::unique_ptr<fs::FileSystem> fs;
  std::unique_ptr<logger::Log> log;
  std::unique_ptr<resolver::DirInfoMap> map;
  std::unique_ptr<resolver::Resolver> resolver;
  std::unique_ptr<Router> router;
};

TEST(RouteLoading, OnlyPagesWithConfiguredExtensionsBecomeRoutes) {
  Pages pages({"about.tsx", "home.js", ".hidden.tsx", "node_modules/x.tsx", "readme.md", "x.TSX", "noext", "a.",
               "lib.mjs", "types.ts", "comp.jsx"});
  EXPECT_EQ(pages.entryNames(), (std::vector<std::string>{"about.tsx", "comp.jsx", "home.js", "lib.mjs", "types.ts"}));
}

TEST(RouteLoading, SegmentDescriptorsOfNames) {
  struct Case {
    const char* file;
    const char* name;
    SegmentKind kind;
    uint32_t offset, length;
  };
  const Case cases[] = {
      {"[id].tsx", "[id]", SegmentKind::dynamic, 1, 2},
      {"[...all].js", "[...all]", SegmentKind::catch_all, 4, 3},
      {"[[...all]].js", "[[...all]]", SegmentKind::optional_catch_all, 5, 3},
      {"[id.tsx", "[id", SegmentKind::static_, 0, 3},
      {"[].tsx", "[]", SegmentKind::static_, 0, 2},
      {"[x]y.tsx", "[x]y", SegmentKind::dynamic, 1, 1},
      {"about.tsx", "about", SegmentKind::static_, 0, 5},
  };
  std::vector<std::string> files;
  for (const Case& c : cases) files.push_back(c.file);
  Pages pages(files);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto i = pages.find(c.file);
    ASSERT_TRUE(i.has_value());
    Route r = pages.router->routes().at(*i);
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.part.kind(), c.kind);
    EXPECT_EQ(r.part.offset(), c.offset);
    EXPECT_EQ(r.part.length(), c.length);
    EXPECT_EQ(r.name_hash, hash32(c.name));
    EXPECT_EQ(r.path_hash, hash32(c.name));
    EXPECT_EQ(r.parent, kTopLevel);
  }
}

TEST(RouteLoading, IndexRouteIsTheTopLevelIndexFile) {
  Pages top({"index.tsx", "blog/index.tsx"});
  ASSERT_TRUE(top.router->index().has_value());
  EXPECT_EQ(*top.router->index(), *top.find("index.tsx"));

  Pages nested({"blog/index.tsx"});
  EXPECT_FALSE(nested.router->index().has_value());
}

TEST(RouteLoading, DirectoriesHoldTheirWholeSubtree) {
  Pages pages({"blog/[slug].tsx", "a/b/c.tsx", "a/d.tsx"});
  const RouteList& list = pages.router->routes();

  auto blog = pages.find("blog");
  auto slug = pages.find("[slug].tsx", "blog");
  ASSERT_TRUE(blog && slug);
  EXPECT_TRUE(list.isDirectory(*blog));
  EXPECT_EQ(list.parent(*blog), kTopLevel);
  EXPECT_EQ(list.children(*blog).first, *blog + 1);
  EXPECT_EQ(list.children(*blog).count, 1);
  EXPECT_EQ(list.parent(*slug), *blog);
  EXPECT_EQ(list.pathHash(*slug), hash32("blog/[slug]"));
  EXPECT_EQ(list.pathHash(*blog), hash32("blog"));

  auto a = pages.find("a");
  auto b = pages.find("b", "a");
  auto c = pages.find("c.tsx", "b");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(list.children(*a).count, 3);  // b, c.tsx and d.tsx
  EXPECT_EQ(list.children(*b).count, 1);
  EXPECT_EQ(list.pathHash(*b), hash32("a/b"));
  EXPECT_EQ(list.pathHash(*c), hash32("a/b/c"));
  // Descendants follow their directory directly.
  EXPECT_GT(*c, *b);
  EXPECT_LE(*c, *a + list.children(*a).count);
}

TEST(RouteLoading, EntryPointsAreTheAbsolutePathsOfPageFiles) {
  // An empty directory is a route, but no page: it never becomes an entry point.
  Pages pages({"index.tsx", "blog/[slug].tsx"}, {"empty"});
  auto empty = pages.find("empty");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(pages.router->routes().isDirectory(*empty));
  EXPECT_EQ(pages.router->routes().children(*empty).count, 0);

  auto entries = pages.router->getEntryPoints();
  ASSERT_TRUE(entries.ok());
  std::vector<std::string> paths = *entries;
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{pages.tmp / "pages/blog/[slug].tsx", pages.tmp / "pages/index.tsx"}));
}

}  // namespace
}  // namespace qir::router
