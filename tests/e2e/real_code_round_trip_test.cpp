// Every source file of the real packages the tests use transforms through
// `qir build --resolve disable`; transforming that output again prints the
// same text, and Node.js accepts every output file (`node --check`).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace {

using qir::test::run;
using qir::test::runQir;
using qir::test::TempDir;

// One published package at a fixed version, and which of its files to transform; `dir` is taken
// below the package root, so "." means the whole package.
struct Corpus {
  std::string package;
  std::string version;
  std::string dir;
  std::vector<std::string> extensions;
  // Guards against a folder or extension list that matches too little, which would let the test
  // pass after checking next to nothing.
  size_t minimumFiles;
  /// The output is ES module code (else CommonJS scripts).
  bool esm = true;
};

// Needed because a ".ts" extension filter also lets ".d.ts" files through.
bool isDeclarationFile(const std::string& path) { return path.size() > 5 && path.ends_with(".d.ts"); }

/// The path of `file` below `root`.
std::string relativeTo(const std::string& root, const std::string& file) { return file.substr(root.size() + 1); }

// Replaces from the last dot on, so "a/b.test.ts" becomes "a/b.test.js"; the path must have an
// extension.
std::string withExtension(const std::string& path, const std::string& extension) {
  size_t dot = path.rfind('.');
  return path.substr(0, dot) + extension;
}

// Returns void because the ASSERT macros leave the function they stand in with a plain return.
void roundTrip(const Corpus& c) {
  QIR_SKIP_WITHOUT_PACKAGE(c.package, c.version);
  std::string root = qir::test::npmPackage(c.package, c.version);
  ASSERT_FALSE(root.empty());
  std::vector<std::string> sources;
  for (const std::string& file : qir::test::filesUnder(root + "/" + c.dir, c.extensions))
    if (!isDeclarationFile(file)) sources.push_back(relativeTo(root, file));
  ASSERT_GE(sources.size(), c.minimumFiles);

  TempDir out;
  std::string first = out / "first", second = out / "second";
  std::vector<std::string> args = {"build", "--resolve", "disable", "--outdir", first};
  args.insert(args.end(), sources.begin(), sources.end());
  // Runs in the package root because the source names are relative to it; the checks below look
  // for the same relative paths under the output folder.
  auto r = runQir(args, {.cwd = root});
  ASSERT_EQ(r.status, 0) << c.package << ":\n" << r.err.substr(0, 3000);

  std::vector<std::string> printed;
  for (const std::string& s : sources) printed.push_back(withExtension(s, ".js"));
  // The second pass reads the first pass's .js files, so TypeScript sources go through it as plain
  // JavaScript.
  args = {"build", "--resolve", "disable", "--outdir", second};
  args.insert(args.end(), printed.begin(), printed.end());
  r = runQir(args, {.cwd = first});
  ASSERT_EQ(r.status, 0) << c.package << " (output transformed again):\n" << r.err.substr(0, 3000);

  size_t unstable = 0;
  for (const std::string& file : printed) {
    auto a = qir::test::readFile(first + "/" + file);
    auto b = qir::test::readFile(second + "/" + file);
    ASSERT_TRUE(a && b) << file;
    const std::string& expected = *a;
    if (expected == *b) continue;
    // Only the first three unstable files are shown in detail; later ones are still counted for
    // the total below.
    if (++unstable > 3) continue;
    size_t at = 0;
    while (at < expected.size() && at < b->size() && expected[at] == (*b)[at]) at++;
    // Starts up to 200 bytes before the first difference: a difference at 1000 shows bytes 800 to
    // 1199, one at 50 shows from 0. `from` never passes the end of either text.
    size_t from = at > 200 ? at - 200 : 0;
    ADD_FAILURE() << "not stable: " << c.package << "/" << file << "\nfirst:\n"
                  << expected.substr(from, 400) << "\nsecond:\n" << b->substr(from, 400);
  }
  EXPECT_EQ(unstable, 0u) << unstable << " of " << printed.size() << " files of " << c.package;

  // `node --check` on every output, a few processes at a time.
  if (c.esm) out.write("first/package.json", "{\"type\": \"module\"}\n");
  std::string list;
  for (const std::string& file : printed) list += first + "/" + file + "\n";
  out.write("list.txt", list);
  // The "_" fills $0 of the inner shell, so the first path of each batch becomes $1 and is not
  // lost to the loop. With 300 files, xargs makes 19 batches of up to 16.
  auto check = run("/bin/sh", {"-c", "xargs -P 8 -n 16 sh -c 'for f; do node --check \"$f\" >/dev/null 2>&1 || "
                                     "echo \"$f\"; done' _ < " + out / "list.txt"});
  // A rejected file does not change this status, because the echo after it succeeds; rejections
  // show up as paths in the output.
  EXPECT_EQ(check.status, 0);
  if (!check.out.empty()) {
    std::string firstBad = check.out.substr(0, check.out.find('\n'));
    // The batch run discards Node.js's messages, so the first rejected file is checked again to
    // get its error.
    auto why = run("node", {"--check", firstBad});
    ADD_FAILURE() << "node --check rejects:\n" << check.out.substr(0, 2000) << "\n" << why.err.substr(0, 2000);
  }
}

TEST(RealCodeRoundTrip, ThreeJavaScript) { roundTrip({"three", "0.160.0", "src", {".js"}, 300}); }
// The final false leaves out the package.json that would mark the output as ES modules.
TEST(RealCodeRoundTrip, ReactCommonJS) { roundTrip({"react", "18.2.0", "cjs", {".js"}, 4, false}); }
TEST(RealCodeRoundTrip, ZodTypeScript) { roundTrip({"zod", "4.1.12", "src", {".ts"}, 200}); }
TEST(RealCodeRoundTrip, RxjsTypeScript) { roundTrip({"rxjs", "7.8.1", "src", {".ts"}, 200}); }
TEST(RealCodeRoundTrip, EffectTypeScript) { roundTrip({"effect", "3.10.0", "src", {".ts"}, 300}); }
TEST(RealCodeRoundTrip, RouterCoreTypeScript) { roundTrip({"@tanstack/router-core", "1.121.0", "src", {".ts"}, 25}); }
// Its tests write process.env.NODE_ENV, which the default define names.
TEST(RealCodeRoundTrip, ReduxToolkitTypeScript) {
  roundTrip({"@reduxjs/toolkit", "2.5.0", "src", {".ts", ".tsx"}, 150});
}
TEST(RealCodeRoundTrip, MobxTypeScript) { roundTrip({"mobx", "6.13.5", "src", {".ts"}, 50}); }
// Object keys written as escapes of Latin letters (`'\xc0': 'A'`).
TEST(RealCodeRoundTrip, LodashCommonJS) { roundTrip({"lodash", "4.17.21", ".", {".js"}, 600, false}); }

}  // namespace
