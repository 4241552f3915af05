// `qir qir` on small package trees: the file it writes (header, container,
// packages and modules read back through the reader), the listing it prints,
// the bundle's code run in Node.js, and the failures that must leave the old
// bundle as it was.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <vector>

#include "bundle_builder.h"
#include "bundle_harness.h"
#include "node_module_bundle/node_module_bundle.h"
#include "support/support.h"

namespace qir::node_module_bundle::test {
namespace {

using qir::test::readFile;
using qir::test::run;
using qir::test::runQir;
using qir::test::TempDir;

// Builds package.json by pasting the strings into JSON unescaped, so `name`, `version` and `main`
// must hold no quotes or backslashes. `at` is separate from `name` so that a second copy of a
// package can sit below another one, such as x under node_modules/y/node_modules/x.
void writePackage(const TempDir& dir, const std::string& at, const std::string& name, const std::string& version,
                  const std::vector<std::pair<std::string, std::string>>& files, const std::string& main = "index.js") {
  dir.write(at + "/package.json",
            R"({"name": ")" + name + R"(", "version": ")" + version + R"(", "main": ")" + main + "\"}");
  for (const auto& [path, text] : files) dir.write(at + "/" + path, text);
}

/// A project that reaches three packages, one of them scoped, one through
/// another package, and a JSON file of a package.
void writeProject(const TempDir& dir) {
  // The two requires of b let a test compare what each returned: `same` is true only if both gave
  // one exports object. `value` is 41 + 1 = 42.
  writePackage(dir, "node_modules/a", "a", "1.0.0",
               {{"index.js",
                 "const b = require('b');\nconst again = require('b');\nconst data = require('./data.json');\n"
                 "exports.value = b.x + 1;\nexports.same = b === again;\nexports.data = data;\n"},
                {"data.json", "{\"k\": 1}"}});
  // The `main` field points away from index.js, so b is found only by reading its package.json,
  // and its module is listed as lib/b.js.
  writePackage(dir, "node_modules/b", "b", "2.0.0", {{"lib/b.js", "exports.x = 41;\n"}}, "lib/b.js");
  writePackage(dir, "node_modules/@s/c", "@s/c", "0.1.0",
               {{"index.js", "export const c = 'see';\nexport default function f() { return 3; }\n"}});
  // a is reached only through this project file. Project files are followed for their imports but
  // not packed, which leaves four modules: a's two, b's one and the one of @s/c.
  dir.write("src/util.js", "export { value } from 'a';\n");
  dir.write("index.js", "import { value } from './src/util.js';\nimport c from '@s/c';\nconsole.log(value, c());\n");
}

/// The names in `dir` (no dot entries).
std::vector<std::string> listDir(const std::string& dir) {
  // A directory that cannot be opened gives an empty list rather than a failure, so callers
  // compare with the exact names they expect.
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  // readdir promises no order; sorting makes the result comparable with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(GenerateBundle, WritesTheReachedPackagesAndListsThem) {
  TempDir dir;
  writeProject(dir);
  auto r = runQir({"qir", "index.js"}, {.cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(r.out.find(" Saved to ./node_modules.qir\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ms elapsed\n"), std::string::npos) << r.out;
  // Nothing is left beside the bundle.
  EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"index.js", "node_modules", "node_modules.qir", "src"}));

  std::string file = *readFile(dir / "node_modules.qir");
  // The first line and the blank one after it take 20 bytes. Bytes 20 to 23 hold the container's
  // offset and byte 24 is a newline, so the code starts at byte 25.
  EXPECT_EQ(file.substr(0, 20), "#!/usr/bin/env qir\n\n");
  EXPECT_EQ(file[24], '\n');
  std::optional<NodeModuleBundle> b = load(dir / "node_modules.qir");
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->container.code_end);
  // The end of the code is recorded twice, in the header and in the container, and the two must
  // agree.
  EXPECT_EQ(containerOffset(file), *b->container.code_end);
  EXPECT_EQ(b->container.format_version, 1u);

  // Sorted by package name, then path; each package's modules in one run.
  std::vector<std::string> listed;
  // A package owns the modules from first_module up to, but not including, first_module +
  // module_count. Walking these runs checks the grouping as well as the names, since a module
  // filed in the wrong run would show up under another package.
  for (const JavascriptBundledPackage& p : b->bundle.packages) {
    std::string line = std::string(b->str(p.name)) + "@" + std::string(b->str(p.version)) + ":";
    for (uint32_t i = p.first_module; i < p.first_module + p.module_count; i++)
      line += " " + std::string(b->str(b->bundle.modules[i].path));
    listed.push_back(line);
  }
  // '@' sorts before the letters, so the scoped package comes first, and data.json comes before
  // index.js inside a.
  EXPECT_EQ(listed, (std::vector<std::string>{"@s/c@0.1.0: index.js", "a@1.0.0: data.json index.js", "b@2.0.0: lib/b.js"}));
  ASSERT_TRUE(b->getPackageIDByName("@s/c"));
  // The URL path carries the entity tag, so a bundle with another tag is served under another
  // name.
  EXPECT_EQ(b->bundle.url_path, "/node_modules." + std::string(b->bundle.etag) + ".qir");
  for (const JavascriptBundledModule& m : b->bundle.modules) {
    // Code offsets count from the start of the file, header included, so they index the whole file
    // text without an adjustment.
    std::string_view code = std::string_view(file).substr(m.code.offset, m.code.length);
    EXPECT_TRUE(code.ends_with("\n\n"));
    EXPECT_NE(code.find("$" + hexId(m.id) + " = $$m("), std::string_view::npos) << code;
    // The length counts the dot: 5 for ".json" and 3 for ".js", the only two extensions in this
    // project.
    EXPECT_EQ(m.extension_length, b->str(m.path).ends_with(".json") ? 5 : 3);
  }

  // The summary of the file is what the command listed.
  auto summary = runQir({"node_modules.qir", "--summary"}, {.cwd = dir.path()});
  ASSERT_EQ(summary.status, 0) << summary.err;
  // Generating prints the same listing first and then its own lines, the saved path and the
  // elapsed time, so only a prefix as long as the summary is compared.
  EXPECT_EQ(r.out.substr(0, summary.out.size()), summary.out);
  EXPECT_NE(summary.out.find("        4 modules\n        3 packages\n"), std::string::npos) << summary.out;
}

TEST(GenerateBundle, TheBundledCodeRunsInNode) {
  TempDir dir;
  writeProject(dir);
  ASSERT_EQ(runQir({"qir", "index.js"}, {.cwd = dir.path()}).status, 0);
  // In the script, L0 and L1 are the loaders of the modules named here, in the order of the list.
  auto r = runWithLoaders(dir, {"a/index.js", "@s/c/index.js"},
                          "const m = L0();\nconsole.log(m.value, m.same, m.data.k, L1().default(), L1().c, L0() === m);\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // In order: 41 + 1 from b, one exports object for both requires of b, k from data.json, the
  // default and the named export of @s/c, and a second L0() call returning the object of the
  // first.
  EXPECT_EQ(r.out, "42 true 1 3 see true\n");
}

// A package whose exports are a function or a class (not an object) is its
// own default export, as an import of it from an ES module expects.
TEST(GenerateBundle, ExportsThatAreAFunctionAreTheDefault) {
  TempDir dir;
  writePackage(dir, "node_modules/fn", "fn", "1.0.0", {{"index.js", "module.exports = function hi(x) { return 'hi ' + x; };\n"}});
  writePackage(dir, "node_modules/cls", "cls", "1.0.0", {{"index.js", "module.exports = class C { get v() { return 5; } };\n"}});
  dir.write("index.js", "import hi from 'fn';\nimport C from 'cls';\nconsole.log(hi('a'), new C().v);\n");
  ASSERT_EQ(runQir({"qir", "index.js"}, {.cwd = dir.path()}).status, 0);
  // Each module is read through `default`, as an ES import would do, and fn is also called
  // directly as L0()('b'), so adding the default must leave the exported function callable.
  auto r = runWithLoaders(dir, {"fn/index.js", "cls/index.js"},
                          "const { default: hi } = L0();\nconst { default: C } = L1();\n"
                          "console.log(hi('a'), new C().v, L0()('b'));\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "hi a 5 hi b\n");
}

TEST(GenerateBundle, TwoVersionsOfOnePackageStayApart) {
  TempDir dir;
  writePackage(dir, "node_modules/x", "x", "1.0.0", {{"index.js", "exports.v = 1;\n"}, {"z.js", "exports.z = 1;\n"}});
  writePackage(dir, "node_modules/y", "y", "1.0.0", {{"index.js", "module.exports = require('x').v;\n"}});
  // This copy is nearer to y than the one at the top, so y's require of x finds 2.0.0 while
  // index.js gets 1.0.0. With a.js exporting 0, y evaluates to 2 + 0 = 2.
  writePackage(dir, "node_modules/y/node_modules/x", "x", "2.0.0",
               {{"index.js", "exports.v = 2 + require('./a.js');\n"}, {"a.js", "module.exports = 0;\n"}});
  dir.write("index.js", "import { v } from 'x';\nimport z from 'x/z.js';\nimport y from 'y';\nconsole.log(v, y, z);\n");
  auto r = runQir({"qir", "index.js"}, {.cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  std::optional<NodeModuleBundle> b = load(dir / "node_modules.qir");
  ASSERT_TRUE(b);
  std::vector<std::string> listed;
  for (const JavascriptBundledPackage& p : b->bundle.packages) {
    std::string line = std::string(b->str(p.name)) + "@" + std::string(b->str(p.version)) + ":";
    for (uint32_t i = p.first_module; i < p.first_module + p.module_count; i++)
      line += " " + std::string(b->str(b->bundle.modules[i].path));
    listed.push_back(line);
  }
  ASSERT_EQ(listed.size(), 3u);
  // The two copies of x are adjacent, each with its own modules together.
  std::vector<std::string> xs = {listed[0], listed[1]};
  // Which of the two versions comes first is left open, so the first two lines are sorted before
  // they are compared. y must still come third.
  std::sort(xs.begin(), xs.end());
  EXPECT_EQ(xs, (std::vector<std::string>{"x@1.0.0: index.js z.js", "x@2.0.0: a.js index.js"}));
  EXPECT_EQ(listed[2], "y@1.0.0: index.js");
  ASSERT_TRUE(b->getPackageIDByName("x"));
  // Looking up a name yields every package that has it, here both versions.
  EXPECT_EQ(b->getPackageIDByName("x")->size(), 2u);
}

TEST(GenerateBundle, AnEditOfTheSameLengthMakesANewHash) {
  TempDir dir;
  writeProject(dir);
  ASSERT_EQ(runQir({"qir", "index.js"}, {.cwd = dir.path()}).status, 0);
  // The tag is copied into a string because the loaded bundle is a temporary that ends with this
  // statement.
  std::string first = std::string(load(dir / "node_modules.qir")->bundle.etag);
  // Only one digit differs from the text writeProject wrote, so file sizes, module counts and
  // names are all unchanged. The tag can differ only if it depends on the content.
  dir.write("node_modules/b/lib/b.js", "exports.x = 40;\n");
  ASSERT_EQ(runQir({"qir", "index.js"}, {.cwd = dir.path()}).status, 0);
  EXPECT_NE(std::string(load(dir / "node_modules.qir")->bundle.etag), first);
}

TEST(GenerateBundle, FailuresLeaveTheOldBundleAlone) {
  // Each case starts from the writeProject tree and overwrites one file of it. The last two cases
  // write valid code, because there the failure comes from the size limit or from the command
  // line.
  struct Case {
    const char* name;
    const char* file;
    const char* text;
    const char* message;  // in the standard error
    bool size_limit = false;
    // Named on the command line after index.js, while a worker already
    // builds index.js.
    const char* missing_entry = nullptr;
  };
  const Case cases[] = {
      {"syntax error in a package", "node_modules/b/lib/b.js", "exports.x = ;\n", "b.js"},
      {"unresolved package import", "node_modules/b/lib/b.js", "require('./gone');\n", "Could not resolve: \"./gone\""},
      {"unresolved project import", "src/util.js", "import 'nothing-here';\n",
       "Could not resolve: \"nothing-here\". Maybe you need to \"npm install\" (or yarn/pnpm)?"},
      {"file size limit", "node_modules/b/lib/b.js", "exports.x = 41;\n", "Error: ", true},
      {"entry point not found", "node_modules/b/lib/b.js", "exports.x = 41;\n",
       "Could not resolve the entry point \"missing.js\"", false, "missing.js"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeProject(dir);
    // These bytes are no readable bundle; they only need to be recognizable when the file is
    // compared after the run.
    const std::string old = "#!/usr/bin/env qir\n\nthe old bundle\n";
    dir.write("node_modules.qir", old);
    // Past the size limit only once the first modules are appended.
    dir.write(c.file, c.size_limit ? std::string(c.text) + "exports.pad = '" + std::string(200000, 'p') + "';\n" : c.text);
    qir::test::RunResult r;
    // The limit is 192 blocks of 512 bytes, 98304 in all, and the padding alone is 200000 bytes.
    // In the shell script `$0` is the path of the program, passed after the script text. `exec`
    // keeps both the limit and the ignored signal, and makes the exit status the program's own.
    if (c.size_limit) {
      // Writes past 96 KiB (192 blocks) fail (the signal ignored, so the write reports it): past the
      // runtime script that comes first, within the padded module.
      r = run("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 192; exec \"$0\" qir index.js", qir::test::qirPath()},
              {.cwd = dir.path()});
    } else if (c.missing_entry) {
      r = runQir({"qir", "index.js", c.missing_entry}, {.cwd = dir.path()});
    } else {
      r = runQir({"qir", "index.js"}, {.cwd = dir.path()});
    }
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // One failure, said once: workers stopped by it say nothing of their own.
    EXPECT_EQ(r.err.find("Closed"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Saved to"), std::string::npos) << r.out;
    // readFile returns an optional, so a deleted bundle fails this comparison just as a changed
    // one does.
    EXPECT_EQ(readFile(dir / "node_modules.qir"), old);
    // The same four names as after a success: a failed run must also remove whatever it wrote on
    // the way.
    EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"index.js", "node_modules", "node_modules.qir", "src"}));
  }
}

TEST(GenerateBundle, NothingToPackLeavesTheBundleAsItWas) {
  // Old behaviour, replaced: a run with no entry points (or none that
  // imports a package) wrote an empty bundle over the user's, exit 0.
  TempDir dir;
  // The only import is of a project file, so the entry point builds without an error and still
  // reaches no package.
  dir.write("index.js", "import './b.js';\nconsole.log(1);\n");
  dir.write("b.js", "export {};\n");
  const std::string message =
      "Nothing to pack: no entry point imports a package under node_modules; \"node_modules.qir\" is left as it was";
  auto r = runQir({"qir", "index.js"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  // With no earlier bundle, the refusal must not create one either.
  EXPECT_FALSE(readFile(dir / "node_modules.qir").has_value());

  writePackage(dir, "node_modules/pkg", "pkg", "1.0.0", {{"index.js", "exports.n = 1;\n"}});
  dir.write("uses.js", "import { n } from 'pkg';\nconsole.log(n);\n");
  ASSERT_EQ(runQir({"qir", "uses.js"}, {.cwd = dir.path()}).status, 0);
  const std::optional<std::string> packed = readFile(dir / "node_modules.qir");
  // Without this check two missing files would compare equal below, and the loop would prove
  // nothing.
  ASSERT_TRUE(packed.has_value());
  // The first run names no entry point; the second names one that imports only project files. Both
  // must end in the same message.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"qir"}, {"qir", "index.js"}}) {
    auto again = runQir(args, {.cwd = dir.path()});
    EXPECT_EQ(again.status, 1) << args.size();
    EXPECT_NE(again.err.find(message), std::string::npos) << again.err;
    EXPECT_EQ(readFile(dir / "node_modules.qir"), packed) << args.size();
  }
  auto missing = runQir({"qir", "nope.js"}, {.cwd = dir.path()});
  EXPECT_EQ(missing.status, 1);
}

TEST(GenerateBundle, ManyPackagesThroughEveryWorker) {
  // A wide tree keeps all workers busy at once: each package requires the
  // next ten, so files are queued while others are being printed.
  TempDir dir;
  const int kPackages = 120;
  std::string entry;
  for (int i = 0; i < kPackages; i++) {
    std::string body = "exports.n = " + std::to_string(i) + ";\n";
    // Package i requires i + 1 to i + 10, cut off at the last one: p0 requires p1 to p10, p115
    // requires p116 to p119, and p119 none. Every package is therefore reachable from p0, most of
    // them by several routes, yet each must be packed once.
    for (int j = i + 1; j < std::min(kPackages, i + 11); j++)
      body += "exports.p" + std::to_string(j) + " = () => require('p" + std::to_string(j) + "').n;\n";
    writePackage(dir, "node_modules/p" + std::to_string(i), "p" + std::to_string(i), "1.0.0", {{"index.js", body}});
  }
  dir.write("index.js", "import { n } from 'p0';\nconsole.log(n);\n");
  auto r = runQir({"qir", "index.js"}, {.cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::optional<NodeModuleBundle> b = load(dir / "node_modules.qir");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bundle.modules.size(), static_cast<size_t>(kPackages));
  EXPECT_EQ(b->bundle.packages.size(), static_cast<size_t>(kPackages));
  // Every module's bytes are its own: none overlaps another.
  std::vector<ByteSpan> spans;
  for (const JavascriptBundledModule& m : b->bundle.modules) spans.push_back(m.code);
  // Modules are listed by package name, where p10 comes before p2, and that need not be their
  // order in the file. Sorting by offset makes neighbours in the list neighbours in the file.
  std::sort(spans.begin(), spans.end(), [](ByteSpan a, ByteSpan c) { return a.offset < c.offset; });
  // Equality is stricter than a check for overlap: it also rules out gaps between modules.
  // Together with the next check, the last module must end exactly where the code ends.
  for (size_t i = 1; i < spans.size(); i++) EXPECT_EQ(spans[i - 1].end(), spans[i].offset);
  EXPECT_EQ(spans.back().end(), *b->container.code_end);
}

TEST(GenerateBundle, EveryWarningOfTheWorkersAndOfTheResolverIsSaidOnce) {
  // Workers add their files' messages to the log while other workers'
  // resolutions add the package.json messages to it: a chain of packages,
  // each with a package.json warning and a warned require.
  TempDir dir;
  const int kPackages = 40;
  for (int i = 0; i < kPackages; i++) {
    const std::string name = "p" + std::to_string(i);
    // `type` is written as a bare number, which is valid JSON of the wrong kind, so each
    // package.json yields one warning.
    dir.write("node_modules/" + name + "/package.json",
              R"({"name": ")" + name + R"(", "version": "1.0.0", "type": )" + std::to_string(i) + "}");
    // A require inside `try` that cannot be resolved is a warning, not an error, so the run can
    // still exit with 0.
    std::string body = "try { require('gone" + std::to_string(i) + "'); } catch (e) {}\n";
    // Each package names only the next, so p1 is discovered only once p0 has been parsed, and so
    // on. Resolving and parsing thus stay interleaved along the chain.
    if (i + 1 < kPackages) body += "exports.next = () => require('p" + std::to_string(i + 1) + "');\n";
    dir.write("node_modules/" + name + "/index.js", body);
  }
  dir.write("index.js", "import { next } from 'p0';\nconsole.log(next);\n");
  auto r = runQir({"qir", "index.js"}, {.cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = r.err.find(text); at != std::string::npos; at = r.err.find(text, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(count("The value for \"type\" must be a string"), static_cast<size_t>(kPackages)) << r.err;
  // The closing quote is part of the text searched for. Without it, "gone1 would also match
  // "gone10 to "gone19 and the count would be wrong.
  for (int i = 0; i < kPackages; i++)
    EXPECT_EQ(count("Could not resolve: \"gone" + std::to_string(i) + "\""), 1u) << i << r.err;
}

TEST(GenerateBundle, ReactRendersToAStringFromTheBundle) {
  QIR_SKIP_WITHOUT_PACKAGE("react", "18.2.0");
  QIR_SKIP_WITHOUT_PACKAGE("react-dom", "18.3.1");
  QIR_SKIP_WITHOUT_PACKAGE("scheduler", "0.23.2");
  QIR_SKIP_WITHOUT_PACKAGE("loose-envify", "1.4.0");
  QIR_SKIP_WITHOUT_PACKAGE("js-tokens", "4.0.0");
  // An empty path means the package could not be had; the test then returns without a failure.
  std::string react = qir::test::npmPackage("react", "18.2.0");
  if (react.empty()) return;
  std::string react_dom = qir::test::npmPackage("react-dom", "18.3.1");
  if (react_dom.empty()) return;
  std::string scheduler = qir::test::npmPackage("scheduler", "0.23.2");
  if (scheduler.empty()) return;
  std::string loose_envify = qir::test::npmPackage("loose-envify", "1.4.0");
  if (loose_envify.empty()) return;
  std::string js_tokens = qir::test::npmPackage("js-tokens", "4.0.0");
  if (js_tokens.empty()) return;
  TempDir dir;
  namespace fs = std::filesystem;
  // The recursive copy below creates each package's own directory but not its parents, so
  // node_modules must exist first.
  dir.mkdir("node_modules");
  // Only the first element spells out std::pair; the type of the list is deduced from it, and the
  // others are converted to it.
  for (auto [from, name] : {std::pair{react, "react"}, {react_dom, "react-dom"}, {scheduler, "scheduler"},
                            {loose_envify, "loose-envify"}, {js_tokens, "js-tokens"}})
    fs::copy(from, dir / ("node_modules/" + std::string(name)), fs::copy_options::recursive);
  dir.write("index.js",
            "import { renderToString } from 'react-dom/server.browser';\nimport React from 'react';\n"
            "console.log(renderToString(React.createElement('b', null, 'hi')));\n");
  auto r = runQir({"qir", "index.js"}, {.cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  std::optional<NodeModuleBundle> b = load(dir / "node_modules.qir");
  ASSERT_TRUE(b);
  std::map<std::string, uint32_t> ids = moduleIds(*b);
  // These checks must come before ids[...] is used: on a missing key the map would insert an id of
  // 0, and the script would import a name that does not exist.
  ASSERT_TRUE(ids.contains("react/index.js"));
  ASSERT_TRUE(ids.contains("react-dom/server.browser.js"));
  // Run with the bundle as its argument, the program prints the bundle's JavaScript, which is
  // saved as a module that Node.js can import.
  auto js = runQir({"node_modules.qir"}, {.cwd = dir.path()});
  ASSERT_EQ(js.status, 0) << js.err;
  dir.write("harness/node_modules.mjs", js.out);
  std::string react_id = "$" + hexId(ids["react/index.js"]), server_id = "$" + hexId(ids["react-dom/server.browser.js"]);
  dir.write("harness/main.mjs", "import { " + react_id + ", " + server_id + " } from './node_modules.mjs';\n" +
                                    "const React = " + react_id + "();\n" +
                                    "console.log(" + server_id +
                                    "().renderToString(React.createElement('b', { id: 'x' }, 'hi ', 42)));\n");
  auto ran = run("/usr/bin/env", {"node", dir / "harness/main.mjs"}, {.cwd = dir.path()});
  EXPECT_EQ(ran.status, 0) << ran.err;
  // React puts an empty comment between adjacent text children, here 'hi ' and 42, so that they
  // stay separate text nodes.
  EXPECT_EQ(ran.out, "<b id=\"x\">hi <!-- -->42</b>\n");
}

}  // namespace
}  // namespace qir::node_module_bundle::test
