// Matching request paths against loaded routes: index, static, directory
// index files, redirects of "/" and "/index" endings, dynamic segments with
// their parameters, catch-alls, and paths that match nothing.

#include <gtest/gtest.h>

#include <string>

#include "router/match.h"
#include "router/pages_fixture.h"

namespace qir::router {
namespace {

// "file | name | redirect | param=value,…", or "none".
std::string describe(const Pages& pages, std::string_view path) {
  // The buffer is declared before the match and lives to the end of the function, and everything
  // read from the match is copied into `out`, so the returned text depends on neither.
  MatchBuffer buffer;
  auto m = match(*pages.router, path, buffer);
  if (!m) return "none";
  // The directory prefix is cut off by its length alone, which leaves `blog/[slug].tsx` of the
  // absolute path and keeps the expected texts free of the temporary directory's name.
  std::string out = std::string(m->file_path.substr((pages.tmp / "pages/").size())) + " | " + std::string(m->name);
  out += " | " + (m->redirect_path ? "/" + std::string(*m->redirect_path) : std::string("-"));
  out += " |";
  // Parameters are printed in the order the match lists them, so a case also pins that order;
  // without parameters the text ends at the last bar.
  for (const Param& p : m->params) out += " " + std::string(p.name) + "=" + std::string(p.value);
  return out;
}

TEST(RouteMatching, PathsToPages) {
  Pages pages({"index.tsx", "about.tsx", "blog/index.tsx", "blog/[slug].tsx", "users/[id]/posts.tsx",
               "users/[id]/[tab].tsx", "docs/[...all].tsx"});
  struct Case {
    const char* path;
    const char* expected;
  };
  // Both index pages carry the name `index`, so only the file column tells `blog` from the root.
  // For `users/7/posts` the static file wins over `[tab].tsx`, which takes `likes`.
  const Case cases[] = {
      {"", "index.tsx | index | - |"},
      {"index", "index.tsx | index | - |"},
      {"about", "about.tsx | about | - |"},
      {"about/", "about.tsx | about | /about |"},
      {"about/index", "about.tsx | about | /about |"},
      {"about/index/index", "about.tsx | about | /about |"},
      {"about.json", "none"},
      {"blog", "blog/index.tsx | index | - |"},
      {"blog/", "blog/index.tsx | index | - |"},
      {"blog/hello", "blog/[slug].tsx | blog/[slug] | - | slug=hello"},
      {"/blog///hello", "blog/[slug].tsx | blog/[slug] | - | slug=hello"},
      {"./blog/hello", "blog/[slug].tsx | blog/[slug] | - | slug=hello"},
      {"users/7/posts", "users/[id]/posts.tsx | users/[id]/posts | - | id=7"},
      // The deepest parameter comes first.
      {"users/7/likes", "users/[id]/[tab].tsx | users/[id]/[tab] | - | tab=likes id=7"},
      {"docs/x", "docs/[...all].tsx | docs/[...all] | - |"},
      {"docs/x/y", "none"},
      // A directory is no page of its own.
      {"docs", "none"},
      {"users/7", "none"},
      {"nothing/here", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(pages, c.path), c.expected) << "path: " << c.path;
}

TEST(RouteMatching, WithoutTopLevelIndexTheRootMatchesNothing) {
  Pages pages({"about.tsx", "blog/index.tsx"});
  EXPECT_EQ(describe(pages, ""), "none");
  EXPECT_EQ(describe(pages, "index"), "none");
  EXPECT_EQ(describe(pages, "blog"), "blog/index.tsx | index | - |");
}

// The argument is an extension without its dot, compared case-sensitively. Being routable promises
// no page: `about.json` still matches nothing in the table above.
TEST(RouteMatching, OnlyExtensionlessAndJsonRequestsAreRouted) {
  EXPECT_TRUE(isRoutable(""));
  EXPECT_TRUE(isRoutable("json"));
  EXPECT_FALSE(isRoutable("css"));
  EXPECT_FALSE(isRoutable("JSON"));
}

}  // namespace
}  // namespace qir::router
