// `qir build --resolve disable` drops TypeScript imports used only as types,
// unless the tsconfig that applies to the file (the nearest tsconfig.json or
// jsconfig.json, or --tsconfig-override) says "importsNotUsedAsValues":
// "preserve" or "error".
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/support.h"

namespace {

using qir::test::runQir;
using qir::test::TempDir;

// Runs qir build on small sources and searches the printed code for import lines. The shared
// source imports Props for a type annotation and used for a value, so whether the Props line is
// printed shows which setting took effect, while the used line has to appear in each run. The last
// test leaves configuration aside and checks that reading a member of a namespace import counts as
// a use of it.
constexpr const char* kSource =
    "import {Props} from \"./types\";\nimport {used} from \"./lib\";\nlet p: Props = used;\nconsole.log(p);\n";

// A run made of the config files to write and the extra options to pass; src/app.ts is the entry
// each time, so a config at the top level is one in a parent directory.
struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> configs;  ///< path -> contents
  std::vector<std::string> options;
  bool kept;  ///< whether `import {Props}` stays
};

// The result is not strict JSON: it has a line comment and trailing commas, so the cases built
// with it also need the config reader to accept those.
std::string setting(const char* value) {
  return std::string("{\n  // comments are fine\n  \"compilerOptions\": {\"importsNotUsedAsValues\": \"") + value +
         "\",},\n}\n";
}

TEST(TypeOnlyImports, TheApplyingTsconfigDecides) {
  std::vector<Case> cases = {
      {"no tsconfig", {}, {}, false},
      {"preserve in a parent directory", {{"tsconfig.json", setting("preserve")}}, {}, true},
      {"error in jsconfig.json", {{"jsconfig.json", setting("error")}}, {}, true},
      {"remove", {{"tsconfig.json", setting("remove")}}, {}, false},
      {"unknown value warns and removes", {{"tsconfig.json", setting("Preserve")}}, {}, false},
      {"the nearest config wins", {{"tsconfig.json", setting("preserve")}, {"src/tsconfig.json", "{}"}}, {}, false},
      {"tsconfig.json before jsconfig.json",
       {{"src/tsconfig.json", setting("remove")}, {"src/jsconfig.json", setting("preserve")}},
       {},
       false},
      {"the override replaces the directory's config",
       {{"tsconfig.json", setting("remove")}, {"over.json", setting("preserve")}},
       {"--tsconfig-override", "over.json"},
       true},
      {"an override without the setting removes",
       {{"tsconfig.json", setting("preserve")}, {"over.json", "{}"}},
       {"--tsconfig-override", "over.json"},
       false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("src/app.ts", kSource);
    for (const auto& [path, text] : c.configs) dir.write(path, text);
    std::vector<std::string> args = {"build", "--resolve", "disable"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("src/app.ts");
    auto r = runQir(args, {.cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out.find("import {Props} from \"./types\";") != std::string::npos, c.kept) << c.name << "\n" << r.out;
    // The import used as a value stays either way.
    EXPECT_NE(r.out.find("import {used} from \"./lib\";"), std::string::npos) << c.name << "\n" << r.out;
  }
}

TEST(TypeOnlyImports, BadSettingIsReported) {
  TempDir dir;
  dir.write("app.ts", kSource);
  // Values are matched by exact case: "Remove" is reported as invalid, yet the build succeeds and
  // drops the import as it would with no setting.
  dir.write("tsconfig.json", setting("Remove"));
  auto r = runQir({"build", "--resolve", "disable", "app.ts"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  // The message is looked for in both streams together, so the test does not depend on which one
  // carries it.
  std::string shown = r.out + r.err;
  EXPECT_NE(shown.find("Invalid value \"Remove\" for \"importsNotUsedAsValues\""), std::string::npos) << shown;
  EXPECT_NE(r.out.find("import {used} from \"./lib\";"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("import {Props}"), std::string::npos) << r.out;
}

TEST(TypeOnlyImports, NamespaceReadThroughMembers) {
  struct NsCase {
    const char* source;
    const char* expected;  ///< the import line printed
  };
  // In the first case ns.T is erased with the annotation, but ns.v is still read, so the import
  // stays; its expected text spans two lines and so also checks that the annotation is gone.
  std::vector<NsCase> cases = {
      {"import * as ns from './m';\nlet x: ns.T = ns.v;\nconsole.log(x);\n", "import * as ns from \"./m\";\nlet x = ns.v;"},
      {"import * as ns from './m';\nconsole.log(ns.v, ns);\n", "import * as ns from \"./m\";"},
      {"import * as ns from './m';\nlet v = 1;\nconsole.log(ns.v + v);\n", "import * as ns from \"./m\";"},
  };
  for (const NsCase& c : cases) {
    TempDir dir;
    dir.write("app.ts", c.source);
    auto r = runQir({"build", "--resolve", "disable", "app.ts"}, {.cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << c.source << r.err;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.source << "\n" << r.out;
  }
}

}  // namespace
