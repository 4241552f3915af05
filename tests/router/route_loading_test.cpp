// Route loading over real page trees: which files become routes, their
// segment descriptors, hashes, parent links and descendant ranges, the index
// route and the entry points.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "router/pages_fixture.h"
#include "string_immutable/wyhash.h"

namespace qir::router {
namespace {

// Keeps the low 32 bits of the seed-0 hash, the width of the route hashes, so expected values are
// computed from plain text.
uint32_t hash32(std::string_view text) { return static_cast<uint32_t>(wyhash(0, text)); }

TEST(RouteLoading, OnlyPagesWithConfiguredExtensionsBecomeRoutes) {
  // The rejected names cover a leading dot, `node_modules`, an extension that is not configured,
  // one in upper case, none at all, and an empty one after the dot.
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
  // Offset and length select the parameter's text inside the name: in `[...all]` four characters
  // precede `all`, in `[[...all]]` five. Malformed brackets (`[id`, `[]`) stay static and span the
  // whole name, while `[x]y` is dynamic and covers only `x`.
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
    // At the top level the path is just the name without its extension, so both hashes agree; the
    // nested routes below show them over the joined path.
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
  // A directory's descendants start at the position right after it.
  EXPECT_EQ(list.children(*blog).first, *blog + 1);
  EXPECT_EQ(list.children(*blog).count, 1);
  EXPECT_EQ(list.parent(*slug), *blog);
  EXPECT_EQ(list.pathHash(*slug), hash32("blog/[slug]"));
  EXPECT_EQ(list.pathHash(*blog), hash32("blog"));

  auto a = pages.find("a");
  auto b = pages.find("b", "a");
  // `find` compares the parent's own name, so the parent here is `b` and not `a/b`.
  auto c = pages.find("c.tsx", "b");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(list.children(*a).count, 3);  // b, c.tsx and d.tsx
  EXPECT_EQ(list.children(*b).count, 1);
  EXPECT_EQ(list.pathHash(*b), hash32("a/b"));
  EXPECT_EQ(list.pathHash(*c), hash32("a/b/c"));
  // Descendants follow their directory directly.
  EXPECT_GT(*c, *b);
  // The count takes in all levels, so `a` plus its count is the last position of its subtree: with
  // `a` at 0, that is positions 1 to 3.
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
  // Sorted so that the check does not depend on the order in which the router lists its pages.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{pages.tmp / "pages/blog/[slug].tsx", pages.tmp / "pages/index.tsx"}));
}

}  // namespace
}  // namespace qir::router
