// What `qir build` writes must run where it was built for: every resolve
// mode, the browser and the node platform, packages in both module forms,
// stylesheets whose references all exist in the output. Each case is a
// small project written here, built through `qir` and run in Node.js.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/dev_server.h"
#include "support/fixtures.h"
#include "support/support.h"

namespace qir::test {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

void writeFiles(const TempDir& tmp, const Files& files) {
  for (const auto& [path, text] : files) tmp.write(path, text);
}

/// `qir build <entry> --resolve <mode> --platform <platform> --outdir <out>`
/// with `extra` arguments, in `tmp`.
RunResult build(const TempDir& tmp, const std::string& entry, const std::string& mode, const std::string& platform,
                const std::string& out, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"build", entry, "--resolve", mode, "--platform", platform, "--outdir", out};
  args.insert(args.end(), extra.begin(), extra.end());
  return runQir(args, {.cwd = tmp.path()});
}

RunResult node(const std::string& file) { return run("/usr/bin/env", {"node", file}); }

/// What Node.js prints running the source `file` of `tmp` itself (which
/// must end well).
std::string nodePrints(const TempDir& tmp, const std::string& file) {
  RunResult ran = node(tmp / file);
  EXPECT_EQ(ran.status, 0) << file << ran.err;
  return ran.out;
}

/// The output of the entry point `entry`: a ".cjs" file's keeps its name
/// and takes the extension of an ES module for the platform; an ".mjs"
/// file's keeps its extension for Node.js.
std::string outputOf(const std::string& entry, const std::string& platform) {
  if (entry.ends_with(".cjs")) return entry + (platform == "node" ? ".mjs" : ".js");
  if (entry.ends_with(".mjs") && platform == "node") return entry;
  return std::filesystem::path(entry).replace_extension(".js").string();
}

const std::vector<std::string> kResolvingModes = {"lazy", "dev", "bundle"};
const std::vector<std::string> kPlatforms = {"browser", "node"};

/// One build of a case: its mode, platform and output directory, what
/// `qir build` said and what Node.js printed running its output.
struct EachBuild {
  std::string mode, platform, out;
  RunResult built, ran;
};

struct Builds {
  std::vector<std::string> platforms = kPlatforms;
  /// More arguments of `qir build`.
  std::vector<std::string> extra = {};
};

/// Builds `entry` in every resolving mode for each platform (into a fresh
/// "out-<mode>-<platform>"), runs its output in Node.js and expects it to
/// end well printing `printed`; `more` checks anything else of each build.
void expectEveryBuildPrints(const TempDir& tmp, const std::string& entry, const std::string& printed,
                            const Builds& builds = {}, const std::function<void(const EachBuild&)>& more = {}) {
  for (const std::string& mode : kResolvingModes) {
    for (const std::string& platform : builds.platforms) {
      SCOPED_TRACE(mode + ", " + platform);
      EachBuild each{mode, platform, "out-" + mode + "-" + platform, {}, {}};
      std::filesystem::remove_all(tmp / each.out);
      each.built = build(tmp, entry, mode, platform, each.out, builds.extra);
      ASSERT_EQ(each.built.status, 0) << each.built.out << each.built.err;
      each.ran = node(tmp / (each.out + "/" + outputOf(entry, platform)));
      EXPECT_EQ(each.ran.status, 0) << each.ran.err;
      EXPECT_EQ(each.ran.out, printed) << each.ran.err;
      if (more) more(each);
    }
  }
}

// Packages in both module forms, the shape that failed: a CommonJS package
// imported by the app (default and named) and re-exported by it, a CommonJS
// file requiring another file of its package, and an ES package importing a
// CommonJS package of another package (no "module" field to tell).
TEST(BuildRuns, CommonJSPackagesLoadThroughTheRuntime) {
  TempDir tmp;
  writeFiles(tmp, {
      {"src/index.ts",
       "import add, { twice } from \"cjs\";\nimport { label } from \"esm-lib\";\nimport { t2, add2 } from \"./re\";\n"
       "const n: number = add(1, 2);\nconsole.log(n, twice(n), label(), t2(5), add2(2, 2));\n"},
      // Re-exported from an ES module.
      {"src/re.ts", "export { twice as t2 } from \"cjs\";\nexport { default as add2 } from \"cjs\";\n"},
      {"node_modules/cjs/package.json", R"({"name":"cjs","version":"1.0.0","main":"index.js"})"},
      {"node_modules/cjs/index.js",
       "const util = require(\"./util\");\nmodule.exports = function add(a, b) { return a + b; };\n"
       "module.exports.twice = util.twice;\n"},
      {"node_modules/cjs/util.js", "exports.twice = (n) => n * 2;\n"},
      {"node_modules/esm-lib/package.json", R"({"name":"esm-lib","version":"1.0.0","type":"module","main":"index.js"})"},
      {"node_modules/esm-lib/index.js",
       "import { twice } from \"cjs\";\nexport function label() { return \"x\" + twice(2); }\n"},
  });
  expectEveryBuildPrints(tmp, "src/index.ts", "3 6 x4 10 4\n");
  // The CommonJS file is printed in the form that `__require` loads.
  const std::string printed = readFile(tmp / "out-dev-browser/node_modules/cjs/index.js").value_or("");
  EXPECT_NE(printed.find("export default __commonJS("), std::string::npos) << printed;
}

// What Node.js reads a module's form from, and how it hands out CommonJS:
// ".cjs" is CommonJS and ".mjs" an ES module whatever the package's "type"
// (the output of a ".cjs" file, an ES module, is named so that Node.js and
// a static server take it for one, apart from the ".js" of a dual package
// beside it); requiring a JSON file gives its value; import() of a
// CommonJS package gives its exports as the default export and their
// properties by name.
TEST(BuildRuns, ModuleFormsAsNodeReadsThem) {
  TempDir tmp;
  writeFiles(tmp, {
      {"src/index.ts",
       "import c1, { data } from \"c1\";\nimport { form } from \"dual\";\nimport { form as form2 } from \"dual2\";\n"
       "import m1 from \"m1\";\nconst loaded = await import(\"c1\");\n"
       "console.log(c1.name, data.v, c1.dual, form(), c1.dual2, form2(), m1, loaded.default === c1, loaded.data === data);\n"},
      {"node_modules/c1/package.json", R"({"name":"c1","version":"1.0.0","main":"index.js"})"},
      {"node_modules/c1/index.js",
       "function c1() {}\nmodule.exports = c1;\nmodule.exports.data = require(\"./data.json\");\n"
       "module.exports.dual = require(\"dual\").form();\nmodule.exports.dual2 = require(\"dual2\").form();\n"},
      {"node_modules/c1/data.json", "{ \"v\": 7 }\n"},
      // Both forms of one package, each reached.
      {"node_modules/dual/package.json",
       R"({"name":"dual","version":"1.0.0","type":"module","exports":{".":{"import":"./index.js","require":"./index.cjs"}}})"},
      {"node_modules/dual/index.js", "export const form = () => \"esm\";\n"},
      {"node_modules/dual/index.cjs", "exports.form = () => \"cjs\";\n"},
      {"node_modules/dual2/package.json",
       R"({"name":"dual2","version":"1.0.0","exports":{".":{"import":"./index.mjs","require":"./index.js"}}})"},
      {"node_modules/dual2/index.mjs", "export const form = () => \"esm2\";\n"},
      {"node_modules/dual2/index.js", "exports.form = () => \"cjs2\";\n"},
      {"node_modules/m1/package.json", R"({"name":"m1","version":"1.0.0","type":"module","main":"index.mjs"})"},
      {"node_modules/m1/index.mjs", "import helper from \"./helper.cjs\";\nexport default \"m1:\" + helper;\n"},
      {"node_modules/m1/helper.cjs", "module.exports = \"helper\";\n"},
  });
  expectEveryBuildPrints(tmp, "src/index.ts", "c1 7 cjs esm cjs2 esm2 m1:helper true true\n", {},
                         [&](const EachBuild& each) {
                           EXPECT_TRUE(std::filesystem::exists(tmp / (each.out + "/node_modules/dual/index.cjs" +
                                                                      (each.platform == "node" ? ".mjs" : ".js"))));
                           EXPECT_TRUE(std::filesystem::exists(tmp / (each.out + "/node_modules/dual/index.js")));
                           EXPECT_TRUE(std::filesystem::exists(tmp / (each.out + "/node_modules/dual2/index.mjs")));
                         });
}

// Shapes that published packages take (MUI, emotion): a CommonJS file
// compiled from ES syntax (`__esModule`), whose default import is its
// `exports.default`, as the node_modules bundle gives it; and an ".mjs"
// face whose default export comes from a CommonJS file beside it.
TEST(BuildRuns, DefaultImportsOfCompiledCommonJS) {
  TempDir tmp;
  writeFiles(tmp, {
      {"src/index.ts",
       "import compiled from \"compiled/create\";\nimport wrapped from \"wrapped\";\n"
       "import plain from \"plain\";\nconsole.log(compiled(), wrapped, plain());\n"},
      {"node_modules/compiled/package.json", R"({"name":"compiled","version":"1.0.0","main":"index.js"})"},
      {"node_modules/compiled/create.js",
       "\"use strict\";\nObject.defineProperty(exports, \"__esModule\", { value: true });\n"
       "exports.default = create;\nexports.other = 1;\nfunction create() { return \"created\"; }\n"},
      {"node_modules/wrapped/package.json",
       R"({"name":"wrapped","version":"1.0.0","main":"dist/w.cjs.js","module":"dist/w.cjs.mjs"})"},
      {"node_modules/wrapped/dist/w.cjs.mjs",
       "import \"./w.cjs.js\";\nexport { _default as default } from \"./w.cjs.default.js\";\n"},
      {"node_modules/wrapped/dist/w.cjs.js", "exports.default = \"wrapped\";\n"},
      {"node_modules/wrapped/dist/w.cjs.default.js", "exports._default = require(\"./w.cjs.js\").default;\n"},
      // Without `__esModule` the exports are the default.
      {"node_modules/plain/package.json", R"({"name":"plain","version":"1.0.0","main":"index.js"})"},
      {"node_modules/plain/index.js", "module.exports = () => \"plain\";\n"},
  });
  expectEveryBuildPrints(tmp, "src/index.ts", "created wrapped plain\n");
}

// The JSX runtime a TypeScript file imports by itself is a CommonJS package
// (React's is): its functions are read through the runtime's loader as the
// file's own imports are. Each JSX form, in each mode and platform.
TEST(BuildRuns, JSXRuntimesOfCommonJSPackagesLoad) {
  TempDir tmp;
  writeFiles(tmp, {
      {"src/index.tsx",
       "import { Box } from \"./box\";\nconst tree = <Box><>{1}</><b>{2}{3}</b></Box>;\n"
       "console.log(JSON.stringify(tree));\n"},
      {"src/box.tsx", "export function Box(props: { children?: unknown }) { return <i>{props.children}</i>; }\n"},
      {"node_modules/react/package.json", R"({"name":"react","version":"18.0.0","main":"index.js"})"},
      // Each factory gives its name and the element's type, so the output
      // tells which one built it.
      {"node_modules/react/index.js",
       "exports.Fragment = \"frag\";\n"
       "exports.createElement = (t, p, ...c) => [\"h\", typeof t === \"string\" ? t : t.name || t, c.length];\n"},
      {"node_modules/react/jsx-runtime.js",
       "const e = require(\"./element\");\nexports.Fragment = \"frag\";\nexports.jsx = e(\"jsx\");\nexports.jsxs = e(\"jsxs\");\n"},
      {"node_modules/react/jsx-dev-runtime.js",
       "exports.Fragment = \"frag\";\nexports.jsxDEV = require(\"./element\")(\"dev\");\n"},
      {"node_modules/react/element.js",
       "module.exports = (f) => (t, p) => [f, typeof t === \"string\" ? t : t.name || t];\n"},
  });
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* printed;
  };
  const Case cases[] = {
      {"automatic, development", {}, R"(["dev","Box"])"},
      {"automatic, production", {"--jsx-production"}, R"(["jsxs","Box"])"},
      {"classic", {"--jsx-runtime", "classic"}, R"(["h","Box",2])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectEveryBuildPrints(tmp, "src/index.tsx", std::string(c.printed) + "\n", {.extra = c.options});
  }
}

// A CommonJS package requiring two packages whose names end alike
// ("react", "@x/react"): each required package gets a name of its own.
TEST(BuildRuns, RequiresOfAlikeNamedPackagesGetNamesOfTheirOwn) {
  TempDir tmp;
  writeFiles(tmp, {
      {"src/main.ts", "import { view } from \"ui\";\nconsole.log(view());\n"},
      {"node_modules/react/package.json", R"({"name":"react","version":"18.0.0","main":"index.js"})"},
      {"node_modules/react/index.js", "exports.name = \"r\";\n"},
      {"node_modules/@x/react/package.json", R"({"name":"@x/react","version":"1.0.0","main":"index.js"})"},
      {"node_modules/@x/react/index.js", "exports.name = \"x\";\n"},
      {"node_modules/ui/package.json", R"({"name":"ui","version":"1.0.0","main":"index.js"})"},
      {"node_modules/ui/index.js",
       "const a = require(\"react\");\nconst b = require(\"@x/react\");\nexports.view = () => a.name + b.name;\n"},
  });
  expectEveryBuildPrints(tmp, "src/main.ts", "rx\n");
}

// Packages of both module forms, loaded as Node.js reads them. One ships
// "x.mjs" (its ES face, which re-exports "x.js") beside "x.js": the output
// keeps both, where the ".mjs" file once took the other's name and the page
// read a module exporting from itself. Another, "commonjs" as a whole,
// marks a folder of ES modules with a package.json of its own (as
// @babel/runtime does its helpers/esm): a default import of one is its
// default export, not the module's namespace. A CommonJS file that an
// "exports" condition beside "require" leads an import to is CommonJS all
// the same, by default and by name, as Node.js decides a file's form by its
// name and "type" alone.
TEST(BuildRuns, PackagesOfBothModuleFormsLoadAsNodeReadsThem) {
  TempDir tmp;
  writeFiles(tmp, {
      {"src/main.ts", "import { x } from \"dual\";\nimport { y } from \"ui\";\nconsole.log(x, y);\n"},
      {"node_modules/helpers/package.json", R"({"name":"helpers","version":"1.0.0","type":"commonjs"})"},
      {"node_modules/helpers/esm/package.json", R"({"type":"module"})"},
      {"node_modules/helpers/esm/pick.js", "export default function pick(o) { return o.a; }\n"},
      {"node_modules/ui/package.json", R"({"name":"ui","version":"1.0.0","main":"index.js"})"},
      {"node_modules/ui/index.js", "import pick from \"helpers/esm/pick.js\";\nexport const y = pick({ a: \"esm\" });\n"},
      {"node_modules/dual/package.json",
       R"({"name":"dual","version":"1.0.0","main":"index.js","exports":{".":{"import":"./index.mjs","default":"./index.js"}}})"},
      {"node_modules/dual/index.mjs", "export { x } from \"./index.js\";\n"},
      {"node_modules/dual/index.js", "exports.x = \"both\";\n"},
      {"conditions.mjs",
       "import d, { v as dv } from \"co-default\";\nimport i, { v as iv } from \"co-import\";\n"
       "import t, { v as tv } from \"co-types\";\n"
       "console.log(JSON.stringify(d), dv, JSON.stringify(i), iv, JSON.stringify(t), tv);\n"},
  });
  const std::vector<std::pair<std::string, std::string>> conditions = {
      {"co-default", R"({"require":"./r.js","default":"./c.js"})"},
      {"co-import", R"({"import":"./c.js","require":"./r.js"})"},
      {"co-types", R"({"types":"./c.d.ts","require":"./r.js","default":"./c.js"})"},
  };
  for (const auto& [name, exports] : conditions) {
    writeFiles(tmp, {
        {"node_modules/" + name + "/package.json",
         R"({"name":")" + name + R"(","version":"1.0.0","exports":{".":)" + exports + "}}"},
        {"node_modules/" + name + "/c.js", "exports.v = \"c\";\n"},
        {"node_modules/" + name + "/r.js", "exports.v = \"r\";\n"},
    });
  }
  expectEveryBuildPrints(tmp, "conditions.mjs", nodePrints(tmp, "conditions.mjs"));
  expectEveryBuildPrints(tmp, "src/main.ts", "both esm\n");
  const std::string printed = readFile(tmp / "out-dev-browser/node_modules/dual/index.js").value_or("");
  EXPECT_NE(printed.find("__commonJS("), std::string::npos) << printed;
}

// Node.js's built-in modules are the platform's own, by either name and
// with their subpaths: imported as written, never looked for on disk.
TEST(BuildRuns, NodeBuiltinsByEitherName) {
  TempDir tmp;
  writeFiles(tmp, {
      {"main.ts",
       "import { readFileSync } from \"node:fs\";\nimport { join } from \"node:path\";\n"
       "import { readFile } from \"fs/promises\";\nimport { format } from \"cjs\";\n"
       "console.log(typeof readFileSync, join(\"a\", \"b\"), typeof readFile, format(\"%d\", 7));\n"},
      {"node_modules/cjs/package.json", R"({"name":"cjs","version":"1.0.0","main":"index.js"})"},
      {"node_modules/cjs/index.js", "exports.format = require(\"node:util\").format;\n"},
  });
  expectEveryBuildPrints(tmp, "main.ts", "function a/b function 7\n", {.platforms = {"node"}});
}

// An ES module's names are fixed before it runs and a CommonJS module's
// exports are set as it runs: `export *` from one re-exports the names a
// scan of its text finds, as Node.js does (`exports.a =`); where it finds
// none the build says so where it stands (never an empty re-export in
// silence). The module runs there; `export * as` gives its exports; an
// untyped ES package, taken for CommonJS, keeps its names.
TEST(BuildRuns, ExportStarFromCommonJS) {
  TempDir tmp;
  writeFiles(tmp, {
      {"src/main.ts",
       "import * as re from \"./re\";\nconsole.log(JSON.stringify(Object.keys(re).sort()), re.c.a, re.u);\n"},
      {"src/re.ts", "export * from \"./c.cjs\";\nexport * as c from \"./c.cjs\";\nexport * from \"untyped\";\n"},
      {"src/c.cjs", "console.log(\"c ran\");\nexports.a = 1;\n"},
      {"node_modules/untyped/package.json", R"({"name":"untyped","version":"1.0.0","main":"index.js"})"},
      {"node_modules/untyped/index.js", "export const u = 5;\n"},
  });
  expectEveryBuildPrints(tmp, "src/main.ts", "c ran\n[\"a\",\"c\",\"u\"] 1 5\n", {}, [](const EachBuild& each) {
    const std::string said = each.built.out + each.built.err;
    EXPECT_EQ(said.find("src/re.ts:1:"), std::string::npos) << said;
    EXPECT_NE(said.find("src/re.ts:3:"), std::string::npos) << said;
    EXPECT_NE(said.find("export * from a module taken for CommonJS re-exports none of its names, which are known "
                        "only once it runs: name them (export { a, b } from ...)"),
              std::string::npos)
        << said;
  });
}

// A CommonJS module built for Node.js reads its own file and directory
// from __filename and __dirname, as Node.js gives them to CommonJS: here
// the output file it runs as. So does a file that only requires, or only
// reads them (Node.js takes both for CommonJS), imported or an entry
// point itself. A module that declares either name keeps its own, and a
// module that reads neither gets no such line. `module` and `require` are
// Node.js's in what they answer (`module.filename`, `require.resolve`,
// `require.cache`, `module.loaded`).
TEST(BuildRuns, CommonJSModulesKnowTheirFileAndDirectory) {
  TempDir tmp;
  writeFiles(tmp, {
      {"src/main.ts",
       "import { basename, dirname } from \"node:path\";\nimport here from \"./here.cjs\";\n"
       "import own from \"./own.cjs\";\nimport { where } from \"pkg\";\nimport \"./requires.js\";\n"
       "console.log(basename(here.file), here.dir === dirname(here.file), here.dir, own, where(), globalThis.seen);\n"},
      {"src/requires.js", "const path = require(\"path\");\nglobalThis.seen = path.basename(__filename);\n"},
      {"src/tool.js", "const { basename } = require(\"node:path\");\nconsole.log(basename(__filename), basename(__dirname));\n"},
      {"src/dir.js", "console.log(__dirname.endsWith(\"src\"), __filename.endsWith(\"dir.js\"));\n"},
      // Node.js's module API: the file, Node.js's resolution and cache, a
      // require taken as a value, and whether the module has loaded.
      {"src/api.js",
       "const path = require(\"path\");\nconst lib = require(\"./api-lib.js\");\nconst r = require;\n"
       "console.log(path.basename(module.filename), module.filename === __filename, module.id, lib.x,\n"
       "  require.resolve(\"./api-lib.js\") === path.join(__dirname, \"api-lib.js\"), typeof require.cache,\n"
       "  typeof require.resolve.paths, r(\"path\") === path, module.loaded);\n"
       "setTimeout(() => console.log(module.loaded));\n"},
      {"src/api-lib.js", "exports.x = 1;\n"},
      {"src/here.cjs", "module.exports = { file: __filename, dir: __dirname };\n"},
      {"src/own.cjs", "var __dirname = \"own\";\nmodule.exports = __dirname;\n"},
      {"node_modules/pkg/package.json", R"({"name":"pkg","version":"1.0.0","main":"index.js"})"},
      {"node_modules/pkg/index.js",
       "const path = require(\"path\");\nexports.where = () => path.relative(path.join(__dirname, \"../..\"), __filename);\n"},
  });
  for (const std::string& mode : kResolvingModes) {
    SCOPED_TRACE(mode);
    const std::string out = "out-" + mode;
    auto built = build(tmp, "src/main.ts", mode, "node", out);
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    auto ran = node(tmp / (out + "/src/main.js"));
    EXPECT_EQ(ran.status, 0) << ran.err;
    const std::string dir = std::filesystem::canonical(tmp / (out + "/src")).string();
    EXPECT_EQ(ran.out, "here.cjs.mjs true " + dir + " own node_modules/pkg/index.js requires.js\n") << ran.err;
    const std::string own = readFile(tmp / (out + "/src/own.cjs.mjs")).value_or("");
    EXPECT_EQ(own.find("import.meta.dirname"), std::string::npos) << own;
    EXPECT_EQ(own.find("import.meta.filename"), std::string::npos) << own;
  }
  for (const char* entry : {"src/tool.js", "src/dir.js", "src/api.js"}) {
    SCOPED_TRACE(entry);
    expectEveryBuildPrints(tmp, entry, nodePrints(tmp, entry), {.platforms = {"node"}});
  }
}

// CommonJS exports as Node.js hands them out, the shapes winston's packages
// have: the default import of exports with a "default" property of their
// own but no __esModule is the exports (winston); a module's exports list
// and copy only what it exported (@colors/colors iterates the keys of what
// it requires); and on the node platform a built-in's name with a slash
// after it is the package of that name (readable-stream requires
// "string_decoder/").
TEST(BuildRuns, CommonJSExportsAsNodeGivesThem) {
  TempDir tmp;
  writeFiles(tmp, {
      {"src/main.js",
       "import logger from \"own-default\";\nimport styles from \"enumerated\";\n"
       "console.log(typeof logger.createLogger, logger.default.transports.length);\n"
       "console.log(Object.keys(styles).join(), JSON.stringify(styles), JSON.stringify({ ...styles }));\n"},
      {"src/decode.js",
       "import Decoder from \"reader\";\nconsole.log(Decoder.fromPackage, new Decoder(\"utf8\").write(Buffer.from(\"hé\")));\n"},
      {"node_modules/own-default/package.json", R"({"name":"own-default","version":"1.0.0","main":"index.js"})"},
      {"node_modules/own-default/index.js",
       "exports.createLogger = () => ({});\n"
       "Object.defineProperty(exports, \"default\", { get() { return { transports: [] }; } });\n"},
      {"node_modules/enumerated/package.json", R"({"name":"enumerated","version":"1.0.0","main":"index.js"})"},
      {"node_modules/enumerated/index.js",
       "const codes = require(\"./codes\");\nconst styles = {};\n"
       "Object.keys(codes).forEach((key) => { styles[key] = codes[key] * 2; });\n"
       "for (const key in codes) if (typeof codes[key] !== \"number\") throw new TypeError(\"not a code: \" + key);\n"
       "module.exports = styles;\n"},
      {"node_modules/enumerated/codes.js", "module[\"exports\"] = { red: 1, blue: 2 };\n"},
      {"node_modules/reader/package.json", R"({"name":"reader","version":"1.0.0","main":"index.js"})"},
      {"node_modules/reader/index.js", "module.exports = require(\"string_decoder/\").StringDecoder;\n"},
      {"node_modules/string_decoder/package.json",
       R"({"name":"string_decoder","version":"1.3.0","main":"lib/string_decoder.js"})"},
      {"node_modules/string_decoder/lib/string_decoder.js",
       "const { StringDecoder } = require(\"string_decoder\");\nclass PackageDecoder extends StringDecoder {}\n"
       "PackageDecoder.fromPackage = true;\nexports.StringDecoder = PackageDecoder;\n"},
  });
  expectEveryBuildPrints(tmp, "src/main.js", "function 0\nred,blue {\"red\":2,\"blue\":4} {\"red\":2,\"blue\":4}\n");
  expectEveryBuildPrints(tmp, "src/decode.js", "true hé\n", {.platforms = {"node"}});
}

// The shapes in which CommonJS modules set their exports, as a scan of
// their text finds them for `export *` (the ones Node.js finds): a
// module.exports that is a require of another module (one for each
// NODE_ENV), Object.keys(m).forEach copying a required module's names,
// the keys of a module.exports object, Object.defineProperty, and
// TypeScript's __exportStar; strings, templates and regular expressions
// that hold quotes do not mislead it.
TEST(BuildRuns, ExportStarFindsTheNamesOfCommonJSModules) {
  TempDir tmp;
  writeFiles(tmp, {
      {"src/main.js",
       "import { compile, createApp, ref, version, fromTs } from \"lib\";\n"
       "console.log(compile(), createApp(), ref(2).value, version, fromTs);\n"},
      {"node_modules/lib/package.json",
       R"({"name":"lib","version":"1.0.0","main":"index.js","exports":{".":{"import":"./index.mjs","require":"./index.js"}}})"},
      {"node_modules/lib/index.mjs", "export * from \"./index.js\";\n"},
      {"node_modules/lib/index.js",
       "'use strict'\nif (process.env.NODE_ENV === 'production') {\n  module.exports = require('./dist/prod.js')\n"
       "} else {\n  module.exports = require('./dist/dev.js')\n}\n"},
      {"node_modules/lib/dist/dev.js",
       "'use strict';\nObject.defineProperty(exports, '__esModule', { value: true });\n"
       "var dom = require('dom');\nconst re = /[\"'`]/g, t = `a ${ { x: '\"' }.x } '`;\n"
       "exports.compile = () => \"compiled\";\n"
       "Object.keys(dom).forEach(function (k) {\n"
       "  if (k !== 'default' && !Object.prototype.hasOwnProperty.call(exports, k)) exports[k] = dom[k];\n});\n"},
      {"node_modules/lib/dist/prod.js", "__exportStar(require(\"./ts.js\"), exports);\n"},
      {"node_modules/lib/dist/ts.js", "exports.fromTs = \"ts\";\n"},
      {"node_modules/dom/package.json", R"({"name":"dom","version":"1.0.0","main":"index.js"})"},
      {"node_modules/dom/index.js",
       "module.exports = { createApp() { return \"app\"; }, ref };\nfunction ref(v) { return { value: v }; }\n"
       "Object.defineProperty(module.exports, \"version\", { value: \"3\", enumerable: true });\n"},
  });
  // The production build is never loaded here: its name is there, unset.
  expectEveryBuildPrints(tmp, "src/main.js", "compiled app 2 3 undefined\n", {.platforms = {"node"}});
}

// The default export of a CommonJS module is its exports, as Node.js gives
// it, even with a "default" property of their own, unless they are marked
// `__esModule`: re-exported (`export { default } from`) as when imported,
// and by the name `default` too.
TEST(BuildRuns, ReExportedDefaultsOfCommonJSAsNodeGivesThem) {
  TempDir tmp;
  writeFiles(tmp, {
      {"src/main.js",
       "import d, { d2, d3 } from \"./re.js\";\nimport { default as d4 } from \"own\";\n"
       "console.log(typeof d, typeof d2, d3, typeof d4, d.default, d4 === d);\n"},
      {"src/re.js",
       "export { default } from \"own\";\nexport { default as d2, createLogger } from \"own\";\n"
       "export { default as d3 } from \"compiled\";\n"},
      {"node_modules/own/package.json", R"({"name":"own","version":"1.0.0","main":"index.js"})"},
      {"node_modules/own/index.js", "exports.createLogger = () => ({});\nexports.default = \"own\";\n"},
      {"node_modules/compiled/package.json", R"({"name":"compiled","version":"1.0.0","main":"index.js"})"},
      {"node_modules/compiled/index.js",
       "Object.defineProperty(exports, \"__esModule\", { value: true });\nexports.default = \"compiled\";\n"},
  });
  expectEveryBuildPrints(tmp, "src/main.js", "object object compiled object own true\n");
}

// `import data from "./d.json" with { type: "json" }`, the form Node.js
// asks for: the JSON file is written and served as a JavaScript module, to
// which the attribute no longer applies (Node.js refused it, "is not of
// type json"; Chromium wanted a JSON MIME type), static and dynamic.
TEST(BuildRuns, JSONImportsWithTypeAttributes) {
  TempDir tmp;
  writeFiles(tmp, {
      {"src/d.json", "{ \"a\": 1 }\n"},
      {"src/main.js",
       "import data from \"./d.json\" with { type: \"json\" };\n"
       "const lazy = await import(\"./d.json\", { with: { type: \"json\" } });\n"
       "console.log(data.a, lazy.default.a);\n"},
  });
  expectEveryBuildPrints(tmp, "src/main.js", "1 1\n");
  DevServer server(tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  const std::string served = body(httpGet(server.port(), "/src/main.js"));
  EXPECT_NE(served.find("d.json"), std::string::npos) << served;
  EXPECT_FALSE(std::regex_search(served, std::regex(R"(type:\s*"json")"))) << served;
}

// A package's tsconfig.json is how it was compiled, not a setting of the
// app: axios for Node.js met a dozen of them ("extends" of a package that
// is not installed, each a warning), and the "paths" of one would have
// sent its own imports elsewhere. The project's own file still applies,
// a "#" alias of its "paths" too (no package.json "imports" maps it).
TEST(BuildRuns, APackagesOwnTsconfigIsNotRead) {
  TempDir tmp;
  writeFiles(tmp, {
      {"tsconfig.json", R"({"compilerOptions": {"baseUrl": ".", "paths": {"#/*": ["src/*"]}}})"},
      {"package.json", R"({"name":"app","private":true})"},
      {"src/main.ts", "import { v } from \"pkg\";\nimport { w } from \"#/w\";\nconsole.log(v, w);\n"},
      {"src/w.ts", "export const w: string = \"w\";\n"},
      {"node_modules/pkg/package.json", R"({"name":"pkg","version":"1.0.0","main":"index.js"})"},
      {"node_modules/pkg/tsconfig.json",
       R"({"extends": "@scope/not-installed", "compilerOptions": {"baseUrl": ".", "paths": {"dep": ["./wrong.js"]}}})"},
      {"node_modules/pkg/index.js", "exports.v = require(\"dep\");\n"},
      {"node_modules/pkg/wrong.js", "module.exports = \"wrong\";\n"},
      {"node_modules/dep/package.json", R"({"name":"dep","version":"1.0.0","main":"index.js"})"},
      {"node_modules/dep/index.js", "module.exports = \"dep\";\n"},
  });
  expectEveryBuildPrints(tmp, "src/main.ts", "dep w\n", {.platforms = {"node"}}, [](const EachBuild& each) {
    EXPECT_EQ(each.built.err.find("extends"), std::string::npos) << each.built.err;
  });
}

// TypeScript has its files imported by the names their outputs take:
// "./a.js" for a.ts, "./m.mjs" for m.mts, "./c.cjs" for c.cts. A file of
// the name as written still comes first (x.mjs beside x.mts), and so does
// the name with an extension of the order (d.cjs.ts before d.cts). A
// ".cts" file is CommonJS whatever types it imports or exports.
TEST(BuildRuns, TypeScriptSpellingsOfItsFiles) {
  TempDir tmp;
  writeFiles(tmp, {
      {"src/index.ts",
       "import { m } from \"./m.mjs\";\nimport { t } from \"./t.js\";\nimport c from \"./c.cjs\";\n"
       "import { x } from \"./x.mjs\";\nimport d from \"./d.cjs\";\nconsole.log(m, t, c.name, x, d);\n"},
      {"src/m.mts", "export const m: string = \"m\";\n"},
      {"src/t.ts", "export const t: string = \"t\";\nexport type T = string;\n"},
      {"src/c.cts",
       "import type { T } from \"./t.js\";\nexport type { T };\nexport interface Named { name: T }\n"
       "const name: T = \"c\";\nmodule.exports = { name };\n"},
      {"src/x.mjs", "export const x = \"x.mjs\";\n"},
      {"src/x.mts", "export const x: string = \"x.mts\";\n"},
      {"src/d.cjs.ts", "export default \"d.cjs.ts\";\n"},
      {"src/d.cts", "module.exports = \"d.cts\";\n"},
  });
  expectEveryBuildPrints(tmp, "src/index.ts", "m t c x.mjs d.cjs.ts\n");
}

// Of the "exports" keys that match, the best wins wherever it is written:
// a pattern over a folder key written before it, the longer prefix over
// the shorter. (tests/e2e/package_exports_test.cpp holds the cases beside
// what Node.js resolves.)
TEST(BuildRuns, TheBestMatchingExportsKeyWinsWhereverItIsWritten) {
  TempDir tmp;
  writeFiles(tmp, {
      {"index.js",
       "import y from \"p/features/y\";\nimport c from \"p/a/b/c\";\nimport plain from \"p/plain.js\";\n"
       "console.log(y, c, plain);\n"},
      {"node_modules/p/package.json",
       R"({"name":"p","version":"1.0.0","type":"module","exports":{"./":"./","./features/*":"./src/*.js","./a/*":"./short/*.js","./a/b/*":"./long/*.js"}})"},
      {"node_modules/p/src/y.js", "export default \"src/y\";\n"},
      {"node_modules/p/features/y.js", "export default \"features/y\";\n"},
      {"node_modules/p/long/c.js", "export default \"long/c\";\n"},
      {"node_modules/p/short/b/c.js", "export default \"short/b/c\";\n"},
      {"node_modules/p/plain.js", "export default \"plain\";\n"},
  });
  expectEveryBuildPrints(tmp, "index.js", "src/y long/c plain\n");
}

// A workspace's package that npm links into node_modules from outside the
// project builds and runs (the dev server's side is
// tests/e2e/dev_workspaces_test.cpp).
TEST(BuildRuns, AWorkspacePackageLinkedIntoNodeModules) {
  TempDir outside;
  outside.write("packages/ui/package.json", R"({"name":"@acme/ui","version":"1.0.0","exports":"./src/index.ts"})");
  outside.write("packages/ui/src/index.ts",
                "import { label } from \"./label\";\nexport const greet = (n: string): string => label + n;\n");
  outside.write("packages/ui/src/label.ts", "export const label: string = \"hi \";\n");
  TempDir tmp;
  writeFiles(tmp, {{"src/main.ts", "import { greet } from \"@acme/ui\";\nconsole.log(greet(\"there\"));\n"}});
  tmp.symlink(outside / "packages/ui", "node_modules/@acme/ui");
  expectEveryBuildPrints(tmp, "src/main.ts", "hi there\n");
}

// --tsconfig-override replaces the tsconfig.json of every folder for
// resolving too: its "baseUrl" and "paths" lead the imports, taken from the
// working directory as its own tsconfig.json would be.
TEST(BuildRuns, ATsconfigOverrideResolvesInPlaceOfTheProjectsOwn) {
  TempDir tmp;
  writeFiles(tmp, {
      {"src/tsconfig.json", R"({"compilerOptions": {"baseUrl": "./wrong", "paths": {"@lib/*": ["./*"]}}})"},
      {"config/over.json",
       R"({"compilerOptions": {"baseUrl": "./src", "paths": {"@lib/*": ["./lib/*"]}}, // a comment
       })"},
      {"src/index.ts",
       "import { greet } from \"@lib/greet\";\nimport { x } from \"utils/x\";\nconsole.log(greet, x);\n"},
      {"src/lib/greet.ts", "export const greet: string = \"right\";\n"},
      {"src/wrong/greet.ts", "export const greet: string = \"wrong\";\n"},
      {"src/utils/x.ts", "export const x: string = \"x\";\n"},
      {"src/wrong/utils/x.ts", "export const x: string = \"wrong x\";\n"},
  });
  expectEveryBuildPrints(tmp, "src/index.ts", "right x\n", {.extra = {"--tsconfig-override", "config/over.json"}});
  auto without = build(tmp, "src/index.ts", "dev", "node", "out-without");
  ASSERT_EQ(without.status, 0) << without.out << without.err;
  EXPECT_EQ(node(tmp / "out-without/src/index.js").out, "wrong wrong x\n");
}

// Node.js's ES module loader finds files by their whole names, and
// stylesheets refer to files by theirs. Old behaviour, replaced: "the
// relative rule, after which the text loses its extension".
TEST(BuildRuns, NodePlatformImportsAndStylesheetsKeepTheirExtensions) {
  TempDir tmp;
  writeFiles(tmp, {
      {"main.ts", "import { a } from \"./lib/a\";\nimport \"./style.css\";\nconsole.log(a);\n"},
      {"lib/a.ts", "export const a: string = \"a\";\n"},
      {"style.css", "@import \"./more.css\";\nbody { background: url(./logo.svg); }\n"},
      {"more.css", "p { margin: 0 }\n"},
      {"logo.svg", "<svg/>"},
  });
  expectEveryBuildPrints(tmp, "main.ts", "a\n", {.platforms = {"node"}}, [&](const EachBuild& each) {
    const std::string code = readFile(tmp / (each.out + "/main.js")).value_or("");
    EXPECT_NE(code.find("\"./lib/a.js\""), std::string::npos) << code;
    // Every reference of the stylesheet names a file of the output.
    const std::string css = readFile(tmp / (each.out + "/style.css")).value_or("");
    EXPECT_NE(css.find("@import \"./more.css\""), std::string::npos) << css;
    size_t url = css.find("url(./");
    ASSERT_NE(url, std::string::npos) << css;
    std::string target = css.substr(url + 6, css.find(')', url) - url - 6);
    EXPECT_TRUE(target.ends_with(".svg")) << target;
    EXPECT_TRUE(std::filesystem::exists(tmp / (each.out + "/" + target))) << target;
  });
}

// Every url() of a stylesheet reaches the output wherever it stands: the
// arguments of image-set(), -webkit-image-set() and cross-fade(), nested
// functions, after a word and a space. Each reference the built sheet makes
// names a file of the output, and the development server serves each one
// its sheet names. Old behaviour, replaced: a url() opening a function's
// arguments was left as written and its file not copied (`image-set(url(
// "./i.png") 1x, ...)` copied only the second).
TEST(BuildRuns, EveryUrlOfAStylesheetReachesTheOutput) {
  TempDir tmp;
  writeFiles(tmp, {
      {"src/main.js", "import \"./look.css\";\nconsole.log(\"ran\");\n"},
      {"src/look.css",
       "a { background: image-set(url(\"./i.png\") 1x, url(\"./i@2x.png\") 2x) }\n"
       "b { background: -webkit-image-set(url(./j.png) 1x) }\n"
       "c { background: cross-fade(url(k.png) 30%, url('l.png')) }\n"
       "d { background: no-repeat url(img/m.png), var(--x, url(n.png)) }\n"},
      {"src/i.png", "i"}, {"src/i@2x.png", "i2"}, {"src/j.png", "j"}, {"src/k.png", "k"},
      {"src/l.png", "l"}, {"src/img/m.png", "m"}, {"src/n.png", "n"},
  });
  static const std::regex url(R"(url\(["']?([^"')]+)["']?\))");
  auto references = [](const std::string& css) {
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(css.begin(), css.end(), url); it != std::sregex_iterator(); ++it)
      found.push_back((*it)[1]);
    return found;
  };
  expectEveryBuildPrints(tmp, "src/main.js", "ran\n", {}, [&](const EachBuild& each) {
    const std::string css = readFile(tmp / (each.out + "/src/look.css")).value_or("");
    const std::vector<std::string> refs = references(css);
    EXPECT_EQ(refs.size(), 7u) << css;
    for (const std::string& ref : refs)
      EXPECT_TRUE(std::filesystem::is_regular_file(tmp / (each.out + "/src/" + ref))) << ref << "\n" << css;
    EXPECT_EQ(filesUnder(tmp / each.out, {".png"}).size(), 7u);
  });
  DevServer server(tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  const std::string css = body(httpGet(server.port(), "/src/look.css"));
  const std::vector<std::string> refs = references(css);
  EXPECT_EQ(refs.size(), 7u) << css;
  for (const std::string& ref : refs) EXPECT_NE(httpGet(server.port(), ref).find("200 OK"), std::string::npos) << ref;
}

// A stylesheet of the top-level directory resolves its references like one
// further down; `@import` of a bare word is a located error, never a
// stylesheet dropped unseen.
TEST(BuildRuns, StylesheetReferences) {
  struct Case {
    const char* name;
    Files files;
    int status;
    std::vector<std::string> expected_in_out;
    std::string message;
  };
  const Case cases[] = {
      {"top-level stylesheet",
       {{"e.js", "import \"./top.css\";\n"},
        {"top.css", "@import \"./a.css\";\nbody { background: url(./x.svg) }\n"},
        {"a.css", "a { color: red }\n"},
        {"x.svg", "<svg/>"}},
       0,
       {"top.css", "a.css", "x.svg"},
       ""},
      {"bare @import",
       {{"e.js", "import \"./src/bad.css\";\n"}, {"src/bad.css", "@import foo;\na { color: red }\n"}},
       1,
       {},
       "error: Expected @import to start with a string or url()\n@import foo;\n\nsrc/bad.css:1:9"},
      {"data: URL in url()",
       {{"e.js", "import \"./d.css\";\n"}, {"d.css", "a { background: url(\"data:image/svg+xml,<svg/>\") }\n"}},
       0,
       {"d.css"},
       ""},
      // A query or fragment names no file (fonts carry them): the file is
      // found without it and referred to with it.
      {"query and fragment",
       {{"e.js", "import \"./q.css\";\n"},
        {"q.css", "@import \"./a.css?v=3\";\n@font-face { src: url(\"./x.svg?v=2#i\") format(\"svg\") }\n"},
        {"a.css", "a { color: red }\n"},
        {"x.svg", "<svg/>"}},
       0,
       {"q.css", "a.css", "x.svg"},
       ""},
  };
  for (const Case& c : cases) {
    for (const std::string& mode : kResolvingModes) {
      TempDir tmp;
      writeFiles(tmp, c.files);
      auto built = build(tmp, "e.js", mode, "browser", "out");
      EXPECT_EQ(built.status, c.status) << c.name << " " << mode << built.out << built.err;
      for (const std::string& file : c.expected_in_out) {
        // A copied asset may carry a name from its contents.
        bool found = file.ends_with(".svg") ? filesUnder(tmp / "out", {".svg"}).size() == 1
                                            : std::filesystem::exists(tmp / ("out/" + file));
        EXPECT_TRUE(found) << c.name << " " << mode << " " << file << built.out;
      }
      if (!c.message.empty()) {
        EXPECT_NE(built.out.find(c.message), std::string::npos) << c.name << built.out;
      }
    }
  }
  TempDir tmp;
  writeFiles(tmp, cases[2].files);
  ASSERT_EQ(build(tmp, "e.js", "dev", "browser", "out").status, 0);
  EXPECT_EQ(readFile(tmp / "out/d.css").value_or(""), "a { background: url(\"data:image/svg+xml,<svg/>\") }\n");
  TempDir queried;
  writeFiles(queried, cases[3].files);
  ASSERT_EQ(build(queried, "e.js", "dev", "browser", "out").status, 0);
  const std::string css = readFile(queried / "out/q.css").value_or("");
  EXPECT_NE(css.find("@import \"./a.css?v=3\";"), std::string::npos) << css;
  EXPECT_TRUE(std::regex_search(css, std::regex("url\\(\"\\./x-[0-9a-f]+\\.svg\\?v=2#i\"\\)"))) << css;
}

// A loader named with --loader acts as it does on the extension it has by
// default: a project whose files carry other extensions, each named with
// its loader, builds to the same files as the project with the loaders'
// own extensions, and assets named with the file loader (".png", ".txt")
// as they are without the option. Old behaviour, replaced: the file loader
// named was taken for jsx ("Unexpected \x89", "hello;"), and a named
// extension kept its name in the output, which Node.js refused to load.
TEST(BuildRuns, LoadersNamedOnTheCommandLineActAsOnTheirOwnExtensions) {
  struct Source {
    std::string own_ext, named_ext, loader, text;
  };
  const Source sources[] = {
      {".jsx", ".l1", "jsx", "const h = (t) => t;\nexport const a = <i/>;\n"},
      {".mjs", ".l2", "js", "export const b = 2;\n"},
      {".ts", ".l3", "ts", "export const c: number = 3;\n"},
      {".tsx", ".l4", "tsx", "const h = (t: string) => t;\nexport const d = <y/>;\n"},
      {".json", ".l5", "json", "{ \"e\": 5 }\n"},
      {".css", ".l6", "css", "@import \"./s2.css\";\na { background: url(./g.png) }\n"},
      {".png", ".png", "file", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
      {".txt", ".txt", "file", "hello\n"},
  };
  const char* names[] = {"a", "b", "c", "d", "e", "s", "g", "t"};
  TempDir own, named;
  std::vector<std::string> loaders = {"--jsx-runtime", "classic", "--jsx-factory", "h"};
  for (bool as_named : {false, true}) {
    std::string main;
    for (size_t i = 0; i < std::size(sources); ++i) {
      const Source& src = sources[i];
      std::string file = std::string(names[i]) + (as_named ? src.named_ext : src.own_ext);
      (as_named ? named : own).write(file, src.text);
      main += i < 4    ? "import { " + std::string(names[i]) + " } from \"./" + file + "\";\n"
              : i == 5 ? "import \"./" + file + "\";\n"
                       : "import " + std::string(names[i]) + " from \"./" + file + "\";\n";
      if (as_named) loaders.insert(loaders.end(), {"--loader", src.named_ext + ":" + src.loader});
    }
    (as_named ? named : own).write("s2.css", "p { margin: 0 }\n");
    main += "const name = (url) => new URL(url).pathname.split(\"/\").pop();\n"
            "console.log(a, b, c, d, e.e, name(g), name(t));\n";
    (as_named ? named : own).write("main.js", main);
  }
  const std::vector<std::string> jsx = {loaders.begin(), loaders.begin() + 4};
  // The files below out/ with their texts, the names that dev and bundle
  // give assets (from each copy's file record) made alike.
  auto outputs = [](const TempDir& project) {
    static const std::regex hashed("-[0-9a-f]+\\.(png|txt)");
    std::vector<std::pair<std::string, std::string>> found;
    for (const std::string& file : relativeFilesUnder(project / "out"))
      found.emplace_back(std::regex_replace(file, hashed, "-#.$1"),
                         std::regex_replace(readFile(project / ("out/" + file)).value_or(""), hashed, "-#.$1"));
    return found;
  };
  for (const std::string& mode : kResolvingModes) {
    for (const std::string& platform : kPlatforms) {
      SCOPED_TRACE(mode + ", " + platform);
      auto own_built = build(own, "main.js", mode, platform, "out", jsx);
      ASSERT_EQ(own_built.status, 0) << own_built.out << own_built.err;
      auto named_built = build(named, "main.js", mode, platform, "out", loaders);
      ASSERT_EQ(named_built.status, 0) << named_built.out << named_built.err;
      EXPECT_EQ(outputs(named), outputs(own));
      auto ran = node(named / "out/main.js");
      EXPECT_TRUE(ran.out.starts_with("i 2 3 y 5 g")) << ran.out << ran.err;
      // The assets the code names are there.
      std::istringstream printed(ran.out);
      std::string word;
      for (int i = 0; i < 5 && printed >> word; ++i) {
      }
      while (printed >> word) EXPECT_TRUE(std::filesystem::is_regular_file(named / ("out/" + word))) << word;
      std::filesystem::remove_all(own / "out");
      std::filesystem::remove_all(named / "out");
    }
  }
  // Transformed one by one, the sources print the same; an asset is no
  // source in either project.
  std::vector<std::string> own_args = {"build", "--resolve", "disable", "--outdir", "out"};
  own_args.insert(own_args.end(), jsx.begin(), jsx.end());
  std::vector<std::string> named_args = {"build", "--resolve", "disable", "--outdir", "out"};
  named_args.insert(named_args.end(), loaders.begin(), loaders.end());
  for (size_t i = 0; i < 6; ++i) {
    own_args.push_back(names[i] + sources[i].own_ext);
    named_args.push_back(names[i] + sources[i].named_ext);
  }
  own_args.push_back("main.js");
  named_args.push_back("main.js");
  ASSERT_EQ(runQir(own_args, {.cwd = own.path()}).status, 0);
  auto transformed = runQir(named_args, {.cwd = named.path()});
  ASSERT_EQ(transformed.status, 0) << transformed.out << transformed.err;
  // The stylesheet's import as an import of one (written as it stands).
  std::string main = readFile(named / "out/main.js").value_or("");
  EXPECT_NE(main.find("//@import url(\"./s.l6\"); css-import-facade\n"), std::string::npos) << main;
  std::filesystem::remove(named / "out/main.js");
  std::filesystem::remove(own / "out/main.js");
  EXPECT_EQ(outputs(named), outputs(own));
  EXPECT_EQ(outputs(own).size(), 6u);
  named_args.push_back("t.txt");
  auto asset = runQir(named_args, {.cwd = named.path()});
  EXPECT_EQ(asset.status, 1);
  EXPECT_NE(asset.out.find("No loader for \"t.txt\""), std::string::npos) << asset.out << asset.err;

  // The development server serves them as it does the loaders' own
  // extensions: the stylesheet as one, its import as a stylesheet's.
  DevServer server(named.path(), loaders);
  ASSERT_NE(server.port(), 0) << server.err();
  const std::string served = body(httpGet(server.port(), "/main.js"));
  EXPECT_NE(served.find("//@import url(\"/s.l6\"); css-import-facade\n"), std::string::npos) << served;
  const std::string sheet = httpGet(server.port(), "/s.l6");
  EXPECT_NE(sheet.find("Content-Type: text/css"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("a { background: url("), std::string::npos) << sheet;
  EXPECT_NE(httpGet(server.port(), "/c.l3").find("text/javascript"), std::string::npos);
}

// Everything below a directory, directories and hidden files included, with
// each file's text.
std::vector<std::pair<std::string, std::string>> treeOf(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> tree;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    std::string name = std::filesystem::relative(it->path(), dir).string();
    tree.emplace_back(it->is_directory() ? name + "/" : name, readFile(it->path()).value_or(""));
  }
  std::sort(tree.begin(), tree.end());
  return tree;
}

// A build that fails leaves the output directory as it was: a first build
// makes none, a later one changes no file, adds none (no hidden one, no
// directory) and loses none, and the output there still runs; an output
// that cannot take its name (a directory stands there) fails the build
// likewise. Old behaviour, replaced: every file that built was written, the
// one with the unresolved import too.
TEST(BuildRuns, AFailedBuildLeavesTheOutputDirectoryAsItWas) {
  const Files good = {
      {"src/main.js", "import { ok } from \"./ok.js\";\nimport \"./style.css\";\nconsole.log(ok);\n"},
      {"src/ok.js", "export const ok = \"old\";\n"},
      {"src/style.css", "a { background: url(./i.png) }\n"},
      {"src/i.png", "\x89PNG"},
  };
  const Files broken = {
      {"src/main.js",
       "import { ok } from \"./ok.js\";\nimport { y } from \"./new/dir/y.js\";\nimport \"./missing.js\";\n"
       "console.log(ok, y);\n"},
      {"src/ok.js", "export const ok = \"new\";\n"},
      {"src/new/dir/y.js", "export const y = 1;\n"},
  };
  for (const std::string& mode : kResolvingModes) {
    for (const std::string& platform : kPlatforms) {
      SCOPED_TRACE(mode + ", " + platform);
      TempDir tmp;
      writeFiles(tmp, good);
      writeFiles(tmp, broken);
      auto first = build(tmp, "src/main.js", mode, platform, "out");
      EXPECT_EQ(first.status, 1);
      EXPECT_NE(first.out.find("Could not resolve: \"./missing.js\""), std::string::npos) << first.out;
      EXPECT_EQ(first.out.find(" KB"), std::string::npos) << first.out;
      EXPECT_FALSE(std::filesystem::exists(tmp / "out"));

      std::filesystem::remove_all(tmp / "src");
      writeFiles(tmp, good);
      ASSERT_EQ(build(tmp, "src/main.js", mode, platform, "out").status, 0);
      const auto before = treeOf(tmp / "out");
      writeFiles(tmp, broken);
      EXPECT_EQ(build(tmp, "src/main.js", mode, platform, "out").status, 1);
      EXPECT_EQ(treeOf(tmp / "out"), before);
      EXPECT_EQ(node(tmp / "out/src/main.js").out, "old\n");

      // Built again, good: what changed is replaced, the new file is there,
      // and an output that did not change is the file it was.
      const auto unchanged = std::filesystem::path(tmp / "out/src/style.css");
      const auto inode = [](const std::filesystem::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
      };
      const auto style_inode = inode(unchanged);
      writeFiles(tmp, {{"src/main.js", "import { ok } from \"./ok.js\";\nimport { y } from \"./new/dir/y.js\";\n"
                                       "import \"./style.css\";\nconsole.log(ok, y);\n"}});
      ASSERT_EQ(build(tmp, "src/main.js", mode, platform, "out").status, 0);
      EXPECT_EQ(node(tmp / "out/src/main.js").out, "new 1\n");
      EXPECT_EQ(inode(unchanged), style_inode);

      std::filesystem::remove_all(tmp / "out");
      tmp.write("out/src/ok.js/kept.txt", "kept\n");
      auto blocked = build(tmp, "src/main.js", mode, platform, "out");
      EXPECT_EQ(blocked.status, 1);
      EXPECT_NE(blocked.out.find("Cannot write \"src/ok.js\": IsDir"), std::string::npos) << blocked.out;
      EXPECT_EQ(treeOf(tmp / "out"),
                (std::vector<std::pair<std::string, std::string>>{
                    {"src/", ""}, {"src/ok.js/", ""}, {"src/ok.js/kept.txt", "kept\n"}}));
      // A file where a directory would go: said, where the output was once
      // left out without a word.
      std::filesystem::remove_all(tmp / "out");
      tmp.write("out/src/new", "kept\n");
      auto unwritable = build(tmp, "src/main.js", mode, platform, "out");
      EXPECT_EQ(unwritable.status, 1);
      EXPECT_NE(unwritable.out.find("Cannot write \"src/new/dir/y.js\": NotDir"), std::string::npos) << unwritable.out;
      EXPECT_EQ(treeOf(tmp / "out"),
                (std::vector<std::pair<std::string, std::string>>{{"src/", ""}, {"src/new", "kept\n"}}));
    }
  }
}

// A data: URL carries its module: the import keeps the URL and nothing is
// read for it.
TEST(BuildRuns, DataUrlImportsKeepTheirUrl) {
  TempDir tmp;
  tmp.write("e.js", "import x from \"data:text/javascript,export default 42\";\nconsole.log(x);\n");
  expectEveryBuildPrints(tmp, "e.js", "42\n");
}

// A module that a package's browser map disables is an empty CommonJS
// module (its exports an empty object) to a require, a default or
// namespace import and an import() of it, in a CommonJS file and in an ES
// module, whether or not a package of that name is installed.
TEST(BuildRuns, ABrowserMapDisablesAModule) {
  for (bool installed : {false, true}) {
    TempDir tmp;
    writeFiles(tmp, {
        {"e.js", "import { f } from \"lib\";\nimport { g } from \"lib/esm.js\";\nconsole.log(f(), await g());\n"},
        {"node_modules/lib/package.json",
         R"({"name":"lib","version":"1.0.0","main":"index.js","browser":{"fs":false,"./extra.js":false}})"},
        {"node_modules/lib/index.js",
         "var fs = require(\"fs\");\nvar extra = require(\"./extra.js\");\n"
         "exports.f = function () { return JSON.stringify([fs, extra, typeof fs, Object.keys(fs)]); };\n"},
        {"node_modules/lib/esm.js",
         "import fs from \"fs\";\nimport * as extra from \"./extra.js\";\nconst r = require(\"./extra.js\");\n"
         "export const g = async () => JSON.stringify([fs, typeof fs, r, typeof r, typeof extra,\n"
         "  (await import(\"fs\")).default]);\n"},
        {"node_modules/lib/extra.js", "exports.x = 1;\n"},
    });
    if (installed) {
      tmp.write("node_modules/fs/package.json", R"({"name":"fs","version":"1.0.0","main":"index.js"})");
      tmp.write("node_modules/fs/index.js", "exports.real = true;\n");
    }
    SCOPED_TRACE(installed ? "installed" : "not installed");
    expectEveryBuildPrints(tmp, "e.js", "[{},{},\"object\",[]] [{},\"object\",{},\"object\",\"object\",{}]\n",
                           {.platforms = {"browser"}}, [&](const EachBuild& each) {
                             EXPECT_FALSE(std::filesystem::exists(tmp / (each.out + "/node_modules/fs")));
                             EXPECT_FALSE(std::filesystem::exists(tmp / (each.out + "/node_modules/lib/extra.js")));
                             const std::string esm = readFile(tmp / (each.out + "/node_modules/lib/esm.js")).value_or("");
                             EXPECT_EQ(esm.find("data:"), std::string::npos) << esm;
                           });
  }
}

// A CommonJS entry point runs as its output loads, in each form Node.js
// takes for CommonJS: ".cjs" (whose top-level `this` is its exports), and a
// ".js" file without module syntax that uses exports, module or require.
// What it requires runs when first required, not when it loads (one
// required inside a function runs there), also where that file is an
// entry point of the same build; and an entry point's exports stay
// importable (its default export is its `module.exports`). One file is one
// module, however it is reached (an entry point its own imports require
// back runs once); one that throws while it loads runs again when next
// required; the entry point is `require.main`, whose `module.id` is ".".
TEST(BuildRuns, CommonJSEntryPointsRunWhenLoaded) {
  TempDir tmp;
  writeFiles(tmp, {
      {"exports.js", "console.log(\"ran\");\nexports.x = 1;\n"},
      {"this.cjs", "console.log(\"cjs\", typeof module, this === module.exports);\nthis.t = \"t\";\n"},
      {"order.js",
       "console.log(\"main start\");\nconst d = require(\"./d.js\");\nconsole.log(d.b);\n"
       "function later() { return require(\"./e.cjs\").e; }\nconsole.log(\"before later\");\n"
       "console.log(later(), require(\"./d.js\") === d);\n"},
      {"d.js", "console.log(\"d ran\");\nexports.b = 2;\n"},
      {"e.cjs", "console.log(\"e ran\");\nthis.e = 3;\n"},
      {"cycle.js",
       "console.log(\"main body runs\");\nconst back = require(\"./back.js\");\nconsole.log(back.saw);\n"
       "module.exports = 1;\n"},
      {"back.js", "exports.saw = JSON.stringify(require(\"./cycle.js\"));\n"},
      {"retry.js",
       "try { require(\"./throws.js\"); } catch (e) { console.log(e.message); }\n"
       "console.log(JSON.stringify(require(\"./throws.js\")));\n"},
      {"throws.js",
       "globalThis.n = (globalThis.n || 0) + 1;\nexports.partial = true;\n"
       "if (globalThis.n === 1) throw new Error(\"boom\");\nexports.complete = true;\n"},
      {"main.js",
       "const lib = require(\"./lib.js\");\n"
       "console.log(require.main === module ? \"main ran\" : \"not main\", module.id, lib.isMain, lib.main === module);\n"},
      {"lib.js", "exports.isMain = require.main === module;\nexports.main = require.main;\n"},
  });
  for (const char* entry : {"exports.js", "this.cjs", "order.js", "cycle.js", "retry.js", "main.js"}) {
    SCOPED_TRACE(entry);
    expectEveryBuildPrints(tmp, entry, nodePrints(tmp, entry));
  }
  const std::string order = nodePrints(tmp, "order.js"), required = nodePrints(tmp, "d.js");
  for (const std::string& mode : kResolvingModes) {
    for (const std::string& platform : kPlatforms) {
      SCOPED_TRACE(mode + ", " + platform);
      const std::string out = "both-" + mode + "-" + platform;
      auto built = build(tmp, "order.js", mode, platform, out, {"d.js", "exports.js"});
      ASSERT_EQ(built.status, 0) << built.out << built.err;
      EXPECT_EQ(node(tmp / (out + "/order.js")).out, order);
      EXPECT_EQ(node(tmp / (out + "/d.js")).out, required);
      // An ES module of the user's imports the output as it is.
      tmp.write(out + "/use.mjs", "import lib from \"./exports.js\";\nconsole.log(lib.x);\n");
      auto used = node(tmp / (out + "/use.mjs"));
      EXPECT_EQ(used.out, "ran\n1\n") << used.err;
    }
  }
}

// What Node.js takes for CommonJS is CommonJS to every importer: a file
// without module syntax that uses module, exports, only require or only a
// top-level `this`, and a ".cjs" file whatever it holds, imported, required
// and import()ed by an ES module and required by a CommonJS one; a script
// that uses none stays an ES module. What require() of an ES module gives
// is what Node.js gives: its namespace, marked `__esModule` where it has a
// default export, or its "module.exports" export where it has one. An ES
// module's own require() loads through the runtime like a CommonJS file's
// (Node.js has no require there, so that case states what it prints), JSON
// and Node.js's built-ins too, and the output calls no `require` of its
// own.
TEST(BuildRuns, WhatNodeTakesForCommonJSIsCommonJSToItsImporters) {
  TempDir tmp;
  writeFiles(tmp, {
      {"esm.mjs",
       "import b from \"./b.js\";\nimport { x } from \"./lib.js\";\nimport \"./side.js\";\nimport t from \"./t.cjs\";\n"
       "import \"./script.js\";\nconst m = await import(\"./lib.js\");\n"
       "console.log(b.v, x, t.t, m.default.x, m.x, globalThis.side, globalThis.script);\n"},
      {"cjs.js",
       "const b = require(\"./b.js\"), lib = require(\"./lib.js\"), t = require(\"./t.cjs\");\n"
       "require(\"./side.js\");\nconsole.log(b.v, lib.x, t.t, globalThis.side, require(\"./this.js\").tval);\n"
       "const d = require(\"./default.mjs\"), y = require(\"./y.mjs\"), n = require(\"./named.mjs\");\n"
       "console.log(d.__esModule, d.__esModule ? d.default : \"namespace\", typeof y, y(), n.__esModule, n.n);\n"},
      {"mixed.js",
       "import b from \"./b.js\";\nconst t = require(\"./t.cjs\");\nconst d = require(\"./d.json\");\n"
       "const lib = require(\"./lib.js\");\nexport const both = [b.v, t.t, d.k, lib.x];\nconsole.log(both.join(\" \"));\n"},
      {"b.js", "module.exports = { v: \"b\" };\n"},
      {"lib.js", "exports.x = \"lib\";\n"},
      {"side.js", "const dep = require(\"./dep.js\");\nglobalThis.side = \"side:\" + dep;\n"},
      {"dep.js", "module.exports = \"dep\";\n"},
      {"t.cjs", "this.t = \"t\";\n"},
      {"this.js", "this.tval = \"T\";\n"},
      // What require() of an ES module gives.
      {"default.mjs", "export default \"D\";\n"},
      {"y.mjs", "const Y = () => \"y\";\nexport default Y;\nexport { Y as \"module.exports\" };\n"},
      {"named.mjs", "export const n = \"n\";\n"},
      {"script.js", "globalThis.script = \"script\";\n"},
      {"d.json", "{ \"k\": 1 }\n"},
  });
  EXPECT_EQ(nodePrints(tmp, "esm.mjs"), "b lib t lib lib side:dep script\n");
  for (const char* entry : {"esm.mjs", "cjs.js"}) {
    SCOPED_TRACE(entry);
    expectEveryBuildPrints(tmp, entry, nodePrints(tmp, entry));
  }
  expectEveryBuildPrints(tmp, "mixed.js", "b t 1 lib\n", {}, [&](const EachBuild& each) {
    const std::string code = readFile(tmp / (each.out + "/mixed.js")).value_or("");
    EXPECT_FALSE(std::regex_search(code, std::regex(R"((^|[^\w$])require\()"))) << code;
  });
}

// On Node.js a CommonJS module's require of an external module is Node.js's
// own, made when the call runs, in a file of the project and in a package:
// an optional module that is not there throws where the require stands
// (inside its try block), and a path that only Node.js's require takes (a
// subpath without its extension) loads.
TEST(BuildRuns, ExternalRequiresOnNodeAreNodesOwn) {
  TempDir tmp;
  writeFiles(tmp, {
      {"main.js",
       "let f;\ntry { f = require(\"optional-dep\"); } catch (e) { f = \"fallback\"; }\n"
       "console.log(f, require(\"ext/fp/get\")({ a: 1 }, \"a\"), require(\"pkg\").found);\n"},
      {"node_modules/ext/package.json", R"({"name":"ext","version":"1.0.0"})"},
      {"node_modules/ext/fp/get.js", "module.exports = (o, k) => o[k];\n"},
      {"node_modules/pkg/package.json", R"({"name":"pkg","version":"1.0.0"})"},
      {"node_modules/pkg/index.js",
       "let found;\ntry { found = require(\"optional-dep\"); } catch (e) { found = \"none\"; }\nexports.found = found;\n"},
  });
  expectEveryBuildPrints(tmp, "main.js", nodePrints(tmp, "main.js"),
                         {.platforms = {"node"}, .extra = {"-e", "optional-dep", "-e", "ext"}});
}

// Whatever the project's package.json says ("type": "commonjs", as `npm
// init -y` writes it, or no type), Node.js loads the output as the ES
// modules it is, without a warning: the output directory gets a
// package.json that says so. One the user put there is kept as it is, with
// a warning where it says otherwise.
TEST(BuildRuns, OutputsLoadAsESModulesWhateverTheProjectSays) {
  for (const std::string type : {R"("type":"commonjs",)", ""}) {
    SCOPED_TRACE(type);
    TempDir tmp;
    writeFiles(tmp, {
        {"package.json", R"({"name":"m1","version":"1.0.0",)" + type + R"("main":"index.js"})"},
        {"index.js", "const { helper } = require(\"./helper.js\");\nconsole.log(helper());\n"},
        {"helper.js", "exports.helper = () => \"h\";\n"},
        {"page.mjs", "import { e } from \"./e.mjs\";\nconsole.log(e);\n"},
        {"e.mjs", "export const e = \"e\";\n"},
    });
    for (const char* entry : {"index.js", "page.mjs"}) {
      SCOPED_TRACE(entry);
      expectEveryBuildPrints(tmp, entry, nodePrints(tmp, entry), {}, [&](const EachBuild& each) {
        EXPECT_EQ(readFile(tmp / (each.out + "/package.json")).value_or(""), "{\"type\": \"module\"}\n");
        EXPECT_EQ(each.ran.err, "");
      });
    }
  }
  TempDir tmp;
  const std::string own = R"({"type":"commonjs"})";
  writeFiles(tmp, {{"package.json", own}, {"index.js", "exports.a = 1;\n"}, {"out/package.json", own}});
  auto built = build(tmp, "index.js", "dev", "node", "out");
  EXPECT_EQ(built.status, 0) << built.err;
  EXPECT_NE(built.out.find("warn: \"" + std::filesystem::canonical(tmp / "out/package.json").string() +
                           "\" does not say \"type\": \"module\""),
            std::string::npos)
      << built.out;
  EXPECT_EQ(readFile(tmp / "out/package.json").value_or(""), own);
}

// An import() or a require() of a computed path is said where it stands:
// the files it may load are not in the output. A template without
// substitutions names its file, which is built.
TEST(BuildRuns, ComputedImportsSayTheirFilesAreNotBuilt) {
  TempDir tmp;
  writeFiles(tmp, {
      {"main.js",
       "const lang = \"en\";\nconst m = await import(`./loc/${lang}.js`);\nconst t = await import(`./loc/fr.js`);\n"
       "console.log(m.default, t.default);\n"},
      {"lib.js", "const n = 1;\nmodule.exports = () => require(\"./dyn-\" + n);\n"},
      {"loc/en.js", "export default \"en\";\n"},
      {"loc/fr.js", "export default \"fr\";\n"},
  });
  for (const std::string& mode : kResolvingModes) {
    SCOPED_TRACE(mode);
    const std::string out = "out-" + mode;
    auto built = build(tmp, "main.js", mode, "node", out, {"lib.js"});
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    const std::string said = built.out + built.err;
    EXPECT_NE(said.find("warn: The files this import() may load are not built: its path is computed as it runs, "
                        "not a string\nconst m = await import(`./loc/${lang}.js`);\n\nmain.js:2:17"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("warn: The files this require() may load are not built: its path is computed as it runs, "
                        "not a string\nmodule.exports = () => require(\"./dyn-\" + n);\n\nlib.js:2:24"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("loc/fr.js`"), std::string::npos) << said;
    EXPECT_TRUE(std::filesystem::exists(tmp / (out + "/loc/fr.js")));
    EXPECT_FALSE(std::filesystem::exists(tmp / (out + "/loc/en.js")));
  }
}

// A JSON key "__proto__" is a key as JSON.parse reads it, never the
// prototype of the object imported.
TEST(BuildRuns, JSONReadsAsJSONParseReadsIt) {
  TempDir tmp;
  writeFiles(tmp, {
      {"d.json", "{ \"__proto__\": { \"x\": 1 }, \"a\": 2 }\n"},
      {"main.js",
       "import d from \"./d.json\" with { type: \"json\" };\n"
       "console.log(JSON.stringify(Object.keys(d)), d.x, Object.getPrototypeOf(d) === Object.prototype, "
       "JSON.stringify(d));\n"},
  });
  const std::string printed = nodePrints(tmp, "main.js");
  EXPECT_EQ(printed, "[\"__proto__\",\"a\"] undefined true {\"__proto__\":{\"x\":1},\"a\":2}\n");
  expectEveryBuildPrints(tmp, "main.js", printed);
}

// The linker's messages about an out-of-date node_modules bundle are two
// lines, with a real line break between them.
TEST(BuildRuns, OutOfDateBundleMessagesBreakTheirLines) {
  TempDir tmp;
  writeFiles(tmp, {
      {"a.js", "import { x } from \"pkg\";\nconsole.log(x);\n"},
      {"b.js", "import { y } from \"pkg/extra.js\";\nconsole.log(y);\n"},
      {"node_modules/pkg/package.json", R"({"name":"pkg","version":"1.0.0","main":"index.js"})"},
      {"node_modules/pkg/index.js", "exports.x = 1;\n"},
      {"node_modules/pkg/extra.js", "exports.y = 2;\n"},
  });
  ASSERT_EQ(runQir({"qir", "a.js"}, {.cwd = tmp.path()}).status, 0);
  auto built = runQir({"build", "b.js", "--outdir", "out"}, {.cwd = tmp.path()});
  EXPECT_EQ(built.status, 1);
  EXPECT_NE(built.out.find("New dependency import: \"pkg/extra.js\"\nPlease run `qir qir` to update the .qir."),
            std::string::npos)
      << built.out;
  EXPECT_EQ(built.out.find("\\x0a"), std::string::npos) << built.out;
}

}  // namespace
}  // namespace qir::test
