// Real libraries' own test suites run against Qir's output: every TypeScript
// source of a pinned package (its tests included) goes through
// `qir build --resolve disable`, and the tests run under node twice, once on
// the package's own build and once on Qir's output of its sources. Both runs
// must agree test by test, down to the values given to snapshots. The tests
// import a small stand-in for their test framework (library_suites/).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using qir::test::run;
using qir::test::runQir;
using qir::test::TempDir;

const std::string kHarness = std::string(QIR_SOURCE_DIR) + "/tests/e2e/library_suites";

struct Suite {
  std::string package, version;
  /// The compiler settings the package's own build used.
  std::string tsconfig;
  /// Where the package's own build of `src/` lies ("": beside it, as
  /// `src/a.ts` → `a.js`).
  std::string build_dir;
  /// The names of the test files under `src/`.
  std::string test_suffix = ".test.ts";
  /// Every test passes on the package's own build, so every one must on
  /// Qir's output too (some suites need more than the stand-in offers).
  bool all_pass = false;
};

void writeFile(const fs::path& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(text.c_str(), f);
  fclose(f);
}

/// node_modules of a run: the test framework's stand-in (as "vitest", and
/// as "@jest/globals" passing the same module on), and the package itself
/// by name (its build's subfolders have package.json files of their own, so
/// a self-reference would not reach the root).
void addModules(const fs::path& root, const std::string& package) {
  fs::create_directories(root / "node_modules/vitest");
  fs::copy_file(kHarness + "/vitest_shim.mjs", root / "node_modules/vitest/index.js");
  writeFile(root / "node_modules/vitest/package.json", R"({"name": "vitest", "type": "module", "main": "index.js"})");
  fs::create_directories(root / "node_modules/@jest/globals");
  writeFile(root / "node_modules/@jest/globals/index.js", "export * from \"vitest\";\n");
  writeFile(root / "node_modules/@jest/globals/package.json",
            R"({"name": "@jest/globals", "type": "module", "main": "index.js"})");
  fs::create_directory_symlink(package.find('/') == std::string::npos ? ".." : "../..", root / "node_modules" / package);
}

/// Runs the test files in `root`; returns the report with `root` taken out.
std::string runTests(const fs::path& root, const std::vector<std::string>& tests) {
  std::vector<std::string> args = {kHarness + "/run_suite.mjs", "node_modules/vitest/index.js"};
  args.insert(args.end(), tests.begin(), tests.end());
  auto r = run("/usr/bin/env", [&] {
    std::vector<std::string> a = {"node"};
    a.insert(a.end(), args.begin(), args.end());
    return a;
  }(), {.cwd = root.string()});
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
  std::string out = r.out;
  std::string needle = root.string() + "/";
  for (size_t at; (at = out.find(needle)) != std::string::npos;) out.erase(at, needle.size());
  return out;
}

void runSuite(const Suite& s) {
  QIR_SKIP_WITHOUT_PACKAGE(s.package, s.version);
  std::string pkg = qir::test::npmPackage(s.package, s.version);
  if (pkg.empty()) return;  // skipped: the registry cannot be reached
  TempDir work;
  fs::path qirRun = fs::path(work.path()) / "qir", original = fs::path(work.path()) / "original";
  std::string tsconfig = work.write("tsconfig.json", s.tsconfig);

  // Qir's output of every source, laid out as the package's own build is.
  std::vector<std::string> sources, tests;
  auto js = [&](const std::string& source) {
    return (s.build_dir.empty() ? "" : s.build_dir + "/") + source.substr(0, source.size() - 3) + ".js";
  };
  for (const std::string& file : qir::test::filesUnder(pkg + "/src", {".ts"})) {
    std::string relative = file.substr(pkg.size() + 5);
    if (relative.ends_with(".d.ts")) continue;
    sources.push_back(relative);
    if (relative.ends_with(s.test_suffix)) tests.push_back(js(relative));
  }
  ASSERT_FALSE(tests.empty());
  std::vector<std::string> args = {"build", "--resolve", "disable", "--tsconfig-override", tsconfig,
                                   "--outdir", (qirRun / s.build_dir).string()};
  args.insert(args.end(), sources.begin(), sources.end());
  auto built = runQir(args, {.cwd = pkg + "/src"});
  ASSERT_EQ(built.status, 0) << built.err.substr(0, 2000);
  for (const std::string& source : sources) EXPECT_TRUE(fs::exists(qirRun / js(source))) << "no output for " << source;
  fs::copy_file(pkg + "/package.json", qirRun / "package.json");
  // The build folder's own manifest says whether its files are modules.
  if (!s.build_dir.empty() && fs::exists(pkg + "/" + s.build_dir + "/package.json"))
    fs::copy_file(pkg + "/" + s.build_dir + "/package.json", qirRun / s.build_dir / "package.json");
  addModules(qirRun, s.package);

  // The package's own build beside the same (transformed) tests.
  fs::copy(pkg, original, fs::copy_options::recursive);
  fs::remove_all(original / "src");
  for (const std::string& source : sources) {
    bool isTest = source.find("tests/") != std::string::npos || source.ends_with(s.test_suffix);
    if (!isTest) continue;
    fs::create_directories((original / js(source)).parent_path());
    fs::copy_file(qirRun / js(source), original / js(source), fs::copy_options::overwrite_existing);
  }
  addModules(original, s.package);

  std::string expected = runTests(original, tests);
  std::string actual = runTests(qirRun, tests);
  std::string closing = expected.substr(expected.rfind("suite:"));
  std::cout << s.package << "@" << s.version << ": " << sources.size() << " sources, " << tests.size()
            << " test files; own build " << closing << "Qir's output " << actual.substr(actual.rfind("suite:"));
  EXPECT_EQ(closing.find(" 0 passed"), std::string::npos) << "the suite ran no test:\n" << expected;
  if (s.all_pass) {
    EXPECT_NE(closing.find(" 0 failed, 0 files not loaded"), std::string::npos) << expected;
  }
  EXPECT_EQ(actual, expected) << "the suite's results differ between the package's build and Qir's output";
}

TEST(LibrarySuites, ZodPassesOnQirsOutputAsOnItsOwnBuild) {
  // zod's own build assigns class fields (its functions' names show it).
  runSuite({"zod", "4.1.12", R"({"compilerOptions": {"useDefineForClassFields": false}})"});
}

TEST(LibrarySuites, TsDedentPassesOnQirsOutputAsOnItsOwnBuild) {
  // Template literals' raw text, regular expressions, an angle-bracket
  // type assertion; its tests import the jest API.
  runSuite({"ts-dedent", "2.3.0", "{}", "esm", ".spec.ts", true});
}

// A markdown renderer's own builds (one CommonJS, one ES module) replaced
// by Qir's output of them render a long document to the same HTML.
TEST(LibrarySuites, MarkedFromQirsOutputRendersAsItsOwn) {
  QIR_SKIP_WITHOUT_PACKAGE("marked", "15.0.4");
  std::string pkg = qir::test::npmPackage("marked", "15.0.4");
  if (pkg.empty()) return;  // skipped: the registry cannot be reached
  TempDir work;
  fs::path copy = fs::path(work.path()) / "marked";
  fs::copy(pkg, copy, fs::copy_options::recursive);
  auto built = runQir({"build", "--resolve", "disable", "--outdir", (copy / "lib").string(), "marked.cjs",
                       "marked.esm.js"},
                      {.cwd = pkg + "/lib"});
  ASSERT_EQ(built.status, 0) << built.err.substr(0, 2000);
  ASSERT_NE(qir::test::readFile(copy / "lib/marked.cjs"), qir::test::readFile(pkg + "/lib/marked.cjs"));
  work.write("render.mjs", R"(import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
const [lib, doc] = process.argv.slice(2);
const text = readFileSync(doc, "utf8");
const { marked } = createRequire(import.meta.url)(lib + "/marked.cjs");
const esm = await import(lib + "/marked.esm.js");
process.stdout.write(marked.parse(text) + esm.marked.parse(text, { gfm: false, breaks: true }));
)");
  auto render = [&](const fs::path& lib) {
    auto r = run("/usr/bin/env", {"node", "render.mjs", lib.string(), std::string(QIR_SOURCE_DIR) + "/README.md"},
                 {.cwd = work.path()});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    return r.out;
  };
  std::string expected = render(fs::path(pkg) / "lib");
  EXPECT_GT(expected.size(), 1000u);
  EXPECT_EQ(render(copy / "lib"), expected);
}

}  // namespace
