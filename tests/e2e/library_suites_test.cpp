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
  if (s.all_pass) EXPECT_NE(closing.find(" 0 failed, 0 files not loaded"), std::string::npos) << expected;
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

// TypeScript's compiler is one large CommonJS program for Node.js; Qir's
// output of it, run in its place, must compile and check code exactly as
// the original does (the emitted files and the diagnostics).
TEST(LibrarySuites, TypeScriptCompilerFromQirsOutputWorksAsItsOwn) {
  std::string pkg = qir::test::npmPackage("typescript", "5.6.3");
  if (pkg.empty()) return;  // skipped: the registry cannot be reached
  TempDir work;
  fs::path copy = fs::path(work.path()) / "typescript";
  fs::copy(pkg, copy, fs::copy_options::recursive);
  auto built = runQir({"build", "--resolve", "disable", "--platform", "node", "--outdir", (copy / "lib").string(),
                       "tsc.js"},
                      {.cwd = pkg + "/lib"});
  ASSERT_EQ(built.status, 0) << built.err.substr(0, 2000);

  work.write("src/a.ts", R"(export enum Color { Red = 1, Green, Blue = Red << 2 }
export namespace Shapes { export const sides = { square: 4 } as const; }
export class Point<T extends number> {
  static origin = new Point(0, 0);
  constructor(public x: T, private readonly y: T) {}
  get length(): number { return Math.hypot(this.x, this.y); }
  async *walk(steps?: number) { for (let i = 0; i < (steps ?? 1); i++) yield this.x?.toFixed(i); }
}
export const tag = (s: TemplateStringsArray, ...v: unknown[]) => String.raw(s, ...v) + `\u{1F600}${v.length}`;
)");
  work.write("src/b.ts", R"(import { Color, Point } from "./a";
const p: Point<number> = new Point(3, 4);
export const wrong: string = p.length;
export const name: keyof typeof Color = "Purple";
)");
  auto compile = [&](const fs::path& lib, const std::string& out) {
    auto r = run("/usr/bin/env", {"node", (lib / "tsc.js").string(), "--target", "es2017", "--module", "commonjs", "--declaration",
                          "--pretty", "false", "--outDir", out, "src/a.ts", "src/b.ts"},
                 {.cwd = work.path()});
    return std::to_string(r.status) + "\n" + r.out + r.err;
  };
  std::string expected = compile(fs::path(pkg) / "lib", "out-own");
  std::string actual = compile(copy / "lib", "out-qir");
  EXPECT_NE(expected.find("error TS2322"), std::string::npos) << expected;
  EXPECT_EQ(actual, expected);
  for (const char* file : {"a.js", "a.d.ts", "b.js", "b.d.ts"}) {
    auto own = qir::test::readFile(work / ("out-own/" + std::string(file)));
    auto ours = qir::test::readFile(work / ("out-qir/" + std::string(file)));
    ASSERT_TRUE(own && ours) << file;
    EXPECT_EQ(*ours, *own) << file;
  }
}

}  // namespace
