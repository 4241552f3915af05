// `qir build` with resolving: no output ever replaces an input, copied
// assets are named by their contents, and every thread count builds the same
// files. (Cases of whole builds are folders under tests/fixtures/build.)

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/support.h"

namespace qir::test {
namespace {

TEST(BuildCommand, NoOutputReplacesAnInput) {
  TempDir tmp;
  tmp.write("a.js", "import \"./b.js\";\nconsole.log(1);\n");
  tmp.write("b.js", "console.log(2);\n");
  auto built = runQir({"build", "a.js", "--outdir", "."}, {.cwd = tmp.path()});
  EXPECT_EQ(built.status, 1);
  EXPECT_EQ(*readFile(tmp / "a.js"), "import \"./b.js\";\nconsole.log(1);\n");
  EXPECT_EQ(*readFile(tmp / "b.js"), "console.log(2);\n");
  EXPECT_NE(built.out.find("Refusing to overwrite the input file"), std::string::npos) << built.out;
}

/// The one file under `dir` whose name starts with `stem` and ends with
/// `ext`, by its base name; empty when there is none or more than one.
std::string onlyFileNamed(const std::string& dir, const std::string& stem, const std::string& ext) {
  std::string found;
  int count = 0;
  for (const std::string& file : filesUnder(dir, {ext})) {
    std::string base = std::filesystem::path(file).filename().string();
    if (base.starts_with(stem)) {
      found = base;
      ++count;
    }
  }
  return count == 1 ? found : std::string();
}

// dev and bundle name copied assets by their contents, in the import paths
// (of modules and of stylesheets) and in the output directory; lazy, which
// an absent --resolve also gives, keeps their names. The built program
// still runs in Node.js and names the file the build wrote.
TEST(BuildCommand, DevAndBundleBuildsNameAssetsByTheirContents) {
  struct Case {
    std::vector<std::string> resolve;
    bool hashed;
  };
  const Case cases[] = {
      {{"--resolve", "dev"}, true},
      {{"--resolve", "bundle"}, true},
      {{"--resolve", "lazy"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resolve.empty() ? "absent" : c.resolve[1]);
    TempDir tmp;
    tmp.write("src/index.js",
              "import \"./style.css\";\nexport const load = () => import(\"./logo.svg\");\nconsole.log(String(load));\n");
    tmp.write("src/logo.svg", "<svg/>");
    tmp.write("src/style.css", "body { background: url(\"./bg.png\"); }\n");
    tmp.write("src/bg.png", "PNG");
    auto build = [&] {
      std::vector<std::string> args = {"build", "src/index.js", "--outdir", "out"};
      args.insert(args.end(), c.resolve.begin(), c.resolve.end());
      return runQir(args, {.cwd = tmp.path()});
    };
    auto built = build();
    ASSERT_EQ(built.status, 0) << built.out << built.err;

    std::string logo = c.hashed ? onlyFileNamed(tmp / "out/src", "logo-", ".svg") : "logo.svg";
    std::string bg = c.hashed ? onlyFileNamed(tmp / "out/src", "bg-", ".png") : "bg.png";
    ASSERT_FALSE(logo.empty()) << built.out;
    ASSERT_FALSE(bg.empty()) << built.out;
    EXPECT_EQ(readFile(tmp / ("out/src/" + logo)).value_or(""), "<svg/>");
    EXPECT_EQ(readFile(tmp / ("out/src/" + bg)).value_or(""), "PNG");
    EXPECT_EQ(readFile(tmp / "out/src/logo.svg").has_value(), !c.hashed);
    EXPECT_NE(built.out.find("src/" + logo), std::string::npos) << built.out;
    EXPECT_EQ(*readFile(tmp / "out/src/style.css"), "body { background: url(\"./" + bg + "\"); }\n");

    tmp.write("out/package.json", R"({"type":"module"})");
    auto ran = run("/usr/bin/env", {"node", tmp / "out/src/index.js"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "() => import(\"./" + logo + "\")\n");

    // An edit gives the asset a new name in the next build.
    tmp.write("src/logo.svg", "<svg></svg>");
    std::filesystem::remove_all(tmp / "out");
    auto again = build();
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    std::string edited = c.hashed ? onlyFileNamed(tmp / "out/src", "logo-", ".svg") : "logo.svg";
    ASSERT_FALSE(edited.empty()) << again.out;
    EXPECT_EQ(edited != logo, c.hashed);
    EXPECT_EQ(readFile(tmp / ("out/src/" + edited)).value_or(""), "<svg></svg>");
    EXPECT_NE(readFile(tmp / "out/src/index.js").value_or("").find("\"./" + edited + "\""), std::string::npos);
  }
}

/// Every file under `dir` by its path below it, with its contents.
std::map<std::string, std::string> treeOf(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (const std::string& file : filesUnder(dir, {""})) tree[file.substr(dir.size())] = readFile(file).value_or("");
  return tree;
}

// The build works on every core; what it writes and prints must not depend
// on how many it had. A real library's sources (hundreds of files), built
// from an entry point with a TypeScript file and a stylesheet; with imports
// that lead nowhere in two files (so the messages' order is compared too,
// and nothing is written); and transformed one to one.
TEST(BuildCommand, OneThreadAndEveryThreadBuildTheSameFiles) {
  QIR_SKIP_WITHOUT_PACKAGE("three", "0.160.0");
  std::string three = npmPackage("three", "0.160.0");
  if (three.empty()) return;
  TempDir tmp;
  tmp.symlink(three, "node_modules/three");
  tmp.write("src/main.ts",
            "import * as THREE from \"three/src/Three.js\";\nimport { a } from \"./a\";\nimport \"./look.css\";\n"
            "const n: number = Object.keys(THREE).length;\nconsole.log(n > 100, a);\n");
  tmp.write("src/a.ts",
            "import \"./missing-one\";\nexport const a: string = \"a\";\n"
            "export const logo = () => import(\"./logo.svg\");\n");
  tmp.write("src/logo.svg", "<svg/>");
  tmp.write("src/b.js", "import \"./missing-two\";\nimport { a } from \"./a\";\nconsole.log(a);\n");
  tmp.write("src/good.ts",
            "import * as THREE from \"three/src/Three.js\";\nimport \"./look.css\";\n"
            "export const logo = () => import(\"./logo.svg\");\nconsole.log(Object.keys(THREE).length > 100);\n");
  tmp.write("src/look.css", "@import \"./more.css\";\nbody { color: red; background: url(\"./bg.png\") }\n");
  tmp.write("src/bg.png", "PNG");
  tmp.write("src/more.css", "p { margin: 0 }\n");
  std::vector<std::string> sources;
  for (const std::string& file : filesUnder(three + "/src", {".js"}))
    sources.push_back("node_modules/three/src/" + file.substr(three.size() + 5));
  ASSERT_GT(sources.size(), 300u);

  struct Case {
    std::vector<std::string> args;
    int status;
  };
  std::vector<std::string> transform = {"build", "--resolve", "disable"};
  transform.insert(transform.end(), sources.begin(), sources.end());
  const Case cases[] = {
      {{"build", "--resolve", "dev", "src/main.ts", "src/b.js"}, 1},
      {{"build", "--resolve", "dev", "src/good.ts"}, 0},
      {transform, 0},
  };
  for (const Case& c : cases) {
    auto build = [&](const std::string& outdir, bool one_cpu) {
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--outdir", outdir});
      if (!one_cpu) return runQir(args, {.cwd = tmp.path()});
      args.insert(args.begin(), {"-c", "0", qirPath()});
      return run("/usr/bin/taskset", args, {.cwd = tmp.path()});
    };
    auto one = build("one", true);
    auto every = build("every", false);
    EXPECT_EQ(one.status, c.status) << one.out << one.err;
    EXPECT_EQ(every.status, one.status);
    auto withoutTiming = [](std::string out) { return out.substr(0, out.rfind("\nCompleted in")); };
    EXPECT_EQ(withoutTiming(every.out), withoutTiming(one.out));
    if (c.status == 1) {
      // Breadth first: the entry points, then what they import.
      EXPECT_NE(one.out.find("missing-one"), std::string::npos) << one.out;
      EXPECT_LT(one.out.find("missing-two"), one.out.find("missing-one")) << one.out;
    }

    auto one_tree = treeOf(tmp / "one");
    auto every_tree = treeOf(tmp / "every");
    if (c.status == 1) EXPECT_TRUE(one_tree.empty() && every_tree.empty());
    if (c.status == 0) EXPECT_GT(one_tree.size(), 300u);
    EXPECT_EQ(one_tree.size(), every_tree.size());
    for (const auto& [name, contents] : one_tree) {
      auto it = every_tree.find(name);
      ASSERT_NE(it, every_tree.end()) << name;
      EXPECT_EQ(it->second, contents) << name;
    }
    std::filesystem::remove_all(tmp / "one");
    std::filesystem::remove_all(tmp / "every");
  }
}

}  // namespace
}  // namespace qir::test
