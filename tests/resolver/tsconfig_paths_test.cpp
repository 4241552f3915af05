// tsconfig.json "paths" and "baseUrl" applied while resolving: longest
// prefix, then longest suffix, an exact key blocking wildcards, absolute
// substitutions, no base URL, and which configuration governs a directory.

#include <gtest/gtest.h>

#include "resolver_fixture.h"

namespace qir::resolver::test {
namespace {

using js_ast::ImportKind;

TEST(TSConfigPaths, MatchingOrder) {
  struct Case {
    const char* import;
    const char* expect;
  };
  const Case cases[] = {
      {"app/utils/date", "src/utils/date.ts"},  // longer prefix wins over app/*
      {"app/x", "src/app/x.ts"},
      {"theme.css", "styles/theme.css"},        // longer suffix wins over *
      {"exact", "error: ModuleNotFound"},       // an exact key blocks the wildcards
      {"lib", "src/lib-exact.ts"},
      {"lib/x", "fallback/lib/x.js"},           // "lib" has no '*': the wildcard pass ignores it
      {"zzz", "vendor/zzz.js"},                 // substitutions in order
      {"@abs/q", "absdir/q.js"},                // an absolute substitution ignores the base URL
      {"./rel", "src/rel.ts"},                  // relative imports never use "paths"
      {"long/x", "src/app/x.ts"},               // a substitution too long to build is passed over
  };
  Tree tree;
  std::string tsconfig = R"({"compilerOptions":{"baseUrl":".","paths":{
    "app/*":["./src/app/*"],"app/utils/*":["./src/utils/*"],"*.css":["./styles/*.css"],
    "*":["./fallback/*","./vendor/*"],"exact":["./nothing/here"],"lib":["./src/lib-exact"],
    "long/*":["./)" + std::string(600, 'l') + R"(/*","./src/app/*"],
    "@abs/*":[")" + (tree / "absdir") + R"(/*"]}}})";
  tree.files({{"tsconfig.json", tsconfig},
              {"src/utils/date.ts", ""},
              {"src/app/x.ts", ""},
              {"styles/theme.css", ""},
              {"src/lib-exact.ts", ""},
              {"fallback/lib/x.js", ""},
              {"fallback/exact.js", ""},
              {"vendor/zzz.js", ""},
              {"absdir/q.js", ""},
              {"src/rel.ts", ""}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.import);
    auto r = tree.resolver->resolve(tree / "src", c.import, ImportKind::stmt, *tree.log);
    std::string expect = c.expect;
    if (expect.starts_with("error")) {
      EXPECT_FALSE(r.ok());
      continue;
    }
    ASSERT_TRUE(r.ok()) << errorName(r.error());
    EXPECT_EQ(r->paths.primary.text, tree / expect);
    // Package paths reach "paths" through the node_modules lookup.
    EXPECT_EQ(r->found_in_node_modules, c.import[0] != '.');
  }
  EXPECT_EQ(tree.messages(), "");
}

TEST(TSConfigPaths, AbsoluteImportThroughPaths) {
  Tree tree;
  std::string key = tree / "src/*";
  tree.files({{"tsconfig.json", R"({"compilerOptions":{"baseUrl":".","paths":{")" + key + R"(":["./mapped/*"]}}})"},
              {"src/a.ts", ""},
              {"mapped/a.ts", ""}});
  EXPECT_EQ(tree.resolveText(tree / "src", tree / "src/a"), tree / "mapped/a.ts");
}

TEST(TSConfigPaths, GoverningConfiguration) {
  struct Case {
    const char* from;
    const char* import;
    const char* expect;
  };
  const Case cases[] = {
      {"", "utils/x", "src/utils/x.ts"},              // baseUrl without paths
      {"deep/er", "utils/x", "src/utils/x.ts"},       // inherited by descendants
      {"sub/deep", "@app/util", "sub/lib/util.ts"},   // paths without baseUrl: against the file's directory
      {"sub/deep", "utils/x", "error: ModuleNotFound"},  // settings are not merged with the parent's
      {"js", "m", "js/m.js"},                         // jsconfig.json when there is no tsconfig.json
      {"both", "q", "both/t/q.js"},                   // tsconfig.json over jsconfig.json
      {"tsdir", "w", "tsdir/j/w.js"},                 // tsconfig.json that is a directory
      {"broken", "utils/x", "src/utils/x.ts"},        // unparsable: the parent's applies, no fallback
      {"broken", "k", "error: ModuleNotFound"},
      {"", "react", "node_modules/react/index.js"},   // baseUrl first, then node_modules
  };
  Tree tree;
  tree.files({{"tsconfig.json", R"({"compilerOptions":{"baseUrl":"./src"}})"},
              {"src/utils/x.ts", ""},
              {"deep/er/a.ts", ""},
              {"sub/tsconfig.json", R"({"compilerOptions":{"paths":{"@app/*":["./lib/*"]}}})"},
              {"sub/lib/util.ts", ""},
              {"sub/deep/a.ts", ""},
              {"js/jsconfig.json", R"({"compilerOptions":{"baseUrl":"."}})"},
              {"js/m.js", ""},
              {"both/tsconfig.json", R"({"compilerOptions":{"baseUrl":"./t"}})"},
              {"both/jsconfig.json", R"({"compilerOptions":{"baseUrl":"./j"}})"},
              {"both/t/q.js", ""},
              {"both/j/q.js", ""},
              {"tsdir/tsconfig.json/x", ""},
              {"tsdir/jsconfig.json", R"({"compilerOptions":{"baseUrl":"./j"}})"},
              {"tsdir/j/w.js", ""},
              {"broken/tsconfig.json", "{ not json"},
              {"broken/jsconfig.json", R"({"compilerOptions":{"baseUrl":"."}})"},
              {"broken/k.js", ""},
              {"node_modules/react/index.js", ""}});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.import) + " from " + c.from);
    std::string expect = c.expect;
    EXPECT_EQ(tree.resolveText(tree / c.from, c.import), expect.starts_with("error") ? expect : tree / expect);
  }
  // The unparsable file was reported (once per parse error) at its place.
  ASSERT_GE(tree.log->errors, 1u);
  for (const auto& m : tree.log->msgs) {
    ASSERT_TRUE(m.data.location.has_value()) << m.data.text;
    EXPECT_EQ(m.data.location->file, tree / "broken/tsconfig.json");
  }
}

}  // namespace
}  // namespace qir::resolver::test
