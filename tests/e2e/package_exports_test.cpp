// Where a package's "exports" and a project's "imports" lead an import, as
// `qir build --platform node` resolves them, beside what Node.js's own
// require.resolve and import.meta.resolve give for the same package:
// conditions, patterns, folder keys, `null` targets and "#" names. The
// differences are on purpose and listed with the case: a subpath the field
// does not export, or exports as `null`, is still the package's file; folder
// keys ("./lib/"), which Node.js no longer reads, still map; "development"
// is a condition unless the build is for production.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/support.h"

namespace qir::test {
namespace {

enum class Kind { import, require };

struct ExportsCase {
  const char* what;
  Kind kind;
  const char* specifier;
  /// What Node.js resolves the specifier to: a path below the project, or
  /// the code of the error it throws.
  const char* node;
  /// Where qir differs on purpose: the path it resolves to, or kNotFound.
  const char* qir = nullptr;
  /// Built with --production (Node.js with the "production" condition).
  bool production = true;
};

constexpr const char* kNotFound = "not found";
constexpr const char* kNotExported = "ERR_PACKAGE_PATH_NOT_EXPORTED";

const ExportsCase kCases[] = {
    // Conditions, in the order written.
    {"node and import", Kind::import, "cond", "node_modules/cond/node-import.js"},
    {"node and require", Kind::require, "cond", "node_modules/cond/node-require.js"},
    {"production", Kind::import, "cond/mode", "node_modules/cond/production.js"},
    {"development without --production", Kind::import, "cond/mode", "node_modules/cond/default.js",
     "node_modules/cond/development.js", false},
    {"a nested condition object that matches nothing lets the next condition try", Kind::import, "cond/unmatched",
     "node_modules/cond/default.js"},
    {"an array tries its items in order", Kind::import, "cond/fallback", "node_modules/cond/default.js"},
    {"\"default\" written first wins", Kind::import, "cond/order", "node_modules/cond/default.js"},
    {"a nested null blocks the key", Kind::import, "cond/nested-null", kNotExported,
     "node_modules/cond/nested-null.js"},
    {"a nested null of another condition", Kind::require, "cond/nested-null", "node_modules/cond/node-require.js"},
    {"a subpath the field does not name", Kind::import, "cond/default.js", kNotExported,
     "node_modules/cond/default.js"},
    // Patterns: the best match wherever it is written.
    {"a pattern over a folder key written before it", Kind::import, "pat/features/y", "node_modules/pat/src/y.js"},
    {"of two patterns with one prefix, the longer", Kind::import, "pat/features/y.js", "node_modules/pat/src/y.js"},
    {"the longer prefix, written after the shorter", Kind::import, "pat/a/b/c", "node_modules/pat/long/c.js"},
    {"the shorter prefix", Kind::import, "pat/a/c", "node_modules/pat/short/c.js"},
    {"an exact key over a pattern written before it", Kind::import, "pat/lib/special",
     "node_modules/pat/dist/special-exact.js"},
    {"a pattern", Kind::require, "pat/lib/other", "node_modules/pat/dist/other.js"},
    {"every '*' of the target", Kind::import, "pat/many/x", "node_modules/pat/many/x/x.js"},
    {"a null pattern", Kind::import, "pat/features/internal/x", kNotExported,
     "node_modules/pat/features/internal/x.js"},
    // Folder keys.
    {"the folder key \"./\"", Kind::import, "pat/plain.js", kNotExported, "node_modules/pat/plain.js"},
    {"a folder key", Kind::import, "folders/lib/a.js", kNotExported, "node_modules/folders/dist/lib/a.js"},
    {"the longer folder key", Kind::require, "folders/lib/deep/b.js", kNotExported,
     "node_modules/folders/dist/deep/b.js"},
    // The field as one target, and arrays.
    {"a string", Kind::import, "sugar", "node_modules/sugar/main.js"},
    {"a string names the main export only", Kind::import, "sugar/other.js", kNotExported,
     "node_modules/sugar/other.js"},
    {"the first item of an array", Kind::import, "arr", "node_modules/arr/first.js"},
    {"an invalid target lets the next item try", Kind::require, "arr/invalid-first", "node_modules/arr/second.js"},
    // "#" names of the project's "imports".
    {"a name", Kind::import, "#util", "src/util.js"},
    {"a name by condition", Kind::require, "#cond", "src/node-util.js"},
    {"a pattern of names", Kind::import, "#internal/x", "src/internal/x.js"},
    {"a name for a package", Kind::import, "#dep", "node_modules/sugar/main.js"},
    {"a pattern for a package's subpaths", Kind::import, "#dep/y", "node_modules/pat/src/y.js"},
    {"a null name", Kind::import, "#blocked", "ERR_PACKAGE_IMPORT_NOT_DEFINED", kNotFound},
};

void writeProject(const TempDir& tmp) {
  tmp.write("package.json", R"({"name": "app", "version": "1.0.0", "imports": {
    "#util": "./src/util.js",
    "#cond": {"node": "./src/node-util.js", "default": "./src/util.js"},
    "#internal/*": "./src/internal/*.js",
    "#dep": "sugar",
    "#dep/*": "pat/features/*",
    "#blocked": null}})");
  tmp.write("node_modules/cond/package.json", R"({"name": "cond", "version": "1.0.0", "exports": {
    ".": {"browser": "./browser.js", "node": {"import": "./node-import.js", "require": "./node-require.js"},
          "default": "./default.js"},
    "./mode": {"development": "./development.js", "production": "./production.js", "default": "./default.js"},
    "./nested-null": {"node": {"import": null, "require": "./node-require.js"}, "default": "./default.js"},
    "./unmatched": {"node": {"worker": "./worker.js"}, "default": "./default.js"},
    "./fallback": [{"worker": "./worker.js"}, "./default.js"],
    "./order": {"default": "./default.js", "node": "./node-import.js"}}})");
  tmp.write("node_modules/pat/package.json", R"({"name": "pat", "version": "1.0.0", "exports": {
    "./": "./",
    "./features/*": "./src/*.js",
    "./features/*.js": "./src/*.js",
    "./features/internal/*": null,
    "./a/*": "./short/*.js",
    "./a/b/*": "./long/*.js",
    "./lib/*": "./dist/*.js",
    "./lib/special": "./dist/special-exact.js",
    "./many/*": "./many/*/*.js"}})");
  tmp.write("node_modules/folders/package.json",
            R"({"name": "folders", "version": "1.0.0", "exports": {"./lib/": "./dist/lib/", "./lib/deep/": "./dist/deep/"}})");
  tmp.write("node_modules/sugar/package.json", R"({"name": "sugar", "version": "1.0.0", "exports": "./main.js"})");
  tmp.write("node_modules/arr/package.json", R"({"name": "arr", "version": "1.0.0", "exports": {
    ".": ["./first.js", "./second.js"], "./invalid-first": ["invalid", "./second.js"]}})");
  for (const char* file :
       {"src/util.js", "src/node-util.js", "src/internal/x.js", "node_modules/cond/browser.js",
        "node_modules/cond/node-import.js", "node_modules/cond/node-require.js", "node_modules/cond/default.js",
        "node_modules/cond/development.js", "node_modules/cond/production.js", "node_modules/cond/worker.js",
        "node_modules/cond/nested-null.js", "node_modules/pat/src/y.js", "node_modules/pat/src/y.js.js",
        "node_modules/pat/features/y.js", "node_modules/pat/features/internal/x.js", "node_modules/pat/long/c.js",
        "node_modules/pat/short/c.js", "node_modules/pat/short/b/c.js", "node_modules/pat/dist/special.js",
        "node_modules/pat/dist/special-exact.js", "node_modules/pat/dist/other.js", "node_modules/pat/many/x/x.js",
        "node_modules/pat/plain.js", "node_modules/folders/dist/lib/a.js",
        "node_modules/folders/dist/lib/deep/b.js", "node_modules/folders/dist/deep/b.js",
        "node_modules/folders/lib/a.js", "node_modules/sugar/main.js", "node_modules/sugar/other.js",
        "node_modules/arr/first.js", "node_modules/arr/second.js"})
    tmp.write(file, "export default 1;\n");
}

/// Where `qir build --platform node` of an entry point importing (or
/// requiring) `c.specifier` resolves it: the path below the project that the
/// output imports, or kNotFound when the build says it cannot.
std::string qirResolves(const TempDir& tmp, const ExportsCase& c) {
  const std::string entry = c.kind == Kind::import ? "entry.mjs" : "entry.cjs";
  std::filesystem::remove(tmp / "entry.mjs");
  std::filesystem::remove(tmp / "entry.cjs");
  std::filesystem::remove_all(tmp / "out");
  const std::string spec = c.specifier;
  tmp.write(entry, c.kind == Kind::import ? "import \"" + spec + "\";\n" : "require(\"" + spec + "\");\n");
  std::vector<std::string> args = {"build", entry, "--platform", "node", "--resolve", "lazy", "--outdir", "out"};
  if (c.production) args.push_back("--production");
  RunResult built = runQir(args, {.cwd = tmp.path()});
  if (built.status != 0) {
    const std::string said = built.out + built.err;
    EXPECT_NE(said.find("Could not resolve: \"" + spec + "\""), std::string::npos) << said;
    return kNotFound;
  }
  std::string printed;
  for (const auto& file : std::filesystem::directory_iterator(tmp / "out"))
    if (file.path().filename().string().starts_with("entry")) printed = readFile(file.path()).value_or("");
  // The one import of the entry point, other than the runtime's.
  static const std::regex kImportPath("\"\\./([^\"]+)\"");
  for (std::sregex_iterator it(printed.begin(), printed.end(), kImportPath), end; it != end; ++it) {
    if ((*it)[1] != "__runtime.js") return (*it)[1];
  }
  ADD_FAILURE() << c.specifier << ": no import in\n" << printed;
  return "";
}

/// What Node.js resolves each case of `cases` to, one line each, with or
/// without the "production" condition; empty when Node.js is not here.
std::vector<std::string> nodeResolves(const TempDir& tmp, const std::vector<const ExportsCase*>& cases,
                                      bool production) {
  if (run("/usr/bin/env", {"node", "--version"}).status != 0) return {};
  tmp.write("resolve.mjs", R"JS(
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import path from "node:path";
const require = createRequire(import.meta.url);
for (const [kind, specifier] of JSON.parse(process.argv[2])) {
  try {
    const file = kind === "require" ? require.resolve(specifier) : fileURLToPath(import.meta.resolve(specifier));
    console.log(path.relative(process.cwd(), file));
  } catch (error) {
    console.log(error.code);
  }
}
)JS");
  std::string list = "[";
  for (const ExportsCase* c : cases) {
    if (list.size() > 1) list += ",";
    list += std::string("[\"") + (c->kind == Kind::import ? "import" : "require") + "\",\"" + c->specifier + "\"]";
  }
  list += "]";
  std::vector<std::string> args = {"node"};
  if (production) args.push_back("--conditions=production");
  args.insert(args.end(), {"resolve.mjs", list});
  RunResult ran = run("/usr/bin/env", args, {.cwd = tmp.path()});
  EXPECT_EQ(ran.status, 0) << ran.err;
  std::vector<std::string> lines;
  std::istringstream in(ran.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines.size(), cases.size()) << ran.out;
  return lines;
}

TEST(PackageExports, ResolveAsNodeDoesButWhereListed) {
  TempDir tmp;
  writeProject(tmp);
  for (bool production : {true, false}) {
    std::vector<const ExportsCase*> cases;
    for (const ExportsCase& c : kCases)
      if (c.production == production) cases.push_back(&c);
    const std::vector<std::string> node = nodeResolves(tmp, cases, production);
    for (size_t i = 0; i < cases.size(); i++) {
      const ExportsCase& c = *cases[i];
      SCOPED_TRACE(std::string(c.what) + ": " + (c.kind == Kind::import ? "import " : "require ") + c.specifier);
      if (i < node.size()) EXPECT_EQ(node[i], c.node) << "Node.js";
      EXPECT_EQ(qirResolves(tmp, c), c.qir ? c.qir : c.node) << "qir";
    }
  }
}

}  // namespace
}  // namespace qir::test
