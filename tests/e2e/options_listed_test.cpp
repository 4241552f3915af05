// Every option that `qir --help` lists does something: each has a case here
// that shows its effect through `qir` (or names the cases elsewhere that
// do), and the listing names no option without one.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/dev_server.h"
#include "support/support.h"

namespace qir::test {
namespace {

/// The long names `qir --help` lists, without their dashes.
std::set<std::string> listedOptions() {
  // The listing is read from standard error, where qir prints its help. The exit status isn't
  // looked at here; the assertion on four known options in the test below catches a listing that
  // came out empty.
  RunResult help = runQir({"--help"});
  std::set<std::string> names;
  // Group 1 is the name without its dashes: "--jsx-runtime" gives "jsx-runtime". A name ends at
  // the first character that is neither a lowercase letter nor a hyphen, such as a space, a tab or
  // "=".
  const std::regex option("--([a-z-]+)");
  // The iterator keeps pointing into help.err and at the regex, so both must be named variables
  // that outlive the loop.
  for (auto it = std::sregex_iterator(help.err.begin(), help.err.end(), option); it != std::sregex_iterator(); ++it) {
    // Only the option's own column: descriptions name options too.
    size_t line_start = help.err.rfind('\n', static_cast<size_t>(it->position())) + 1;
    // The search for a tab starts at index 1, so a tab that indents the line is allowed, while a
    // later one means the match lies in the description. In "\t--cwd\ttext --x" only a tab at
    // index 0 precedes "--cwd", which is kept; the tab at index 6 precedes "--x", which is passed
    // over. On the first line rfind finds no newline, and npos + 1 wraps to 0, the start of the
    // text.
    if (help.err.substr(line_start, static_cast<size_t>(it->position()) - line_start).find('\t', 1) ==
        std::string::npos)
      names.insert((*it)[1]);
  }
  // Being a set, it holds a name once even if several lines list it.
  return names;
}

// A read that yields no value becomes empty text, so callers can search the result directly.
std::string built(const TempDir& tmp, const std::string& file) { return readFile(tmp / file).value_or(""); }

// The match is case-sensitive, and an empty `part` is found in every text.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What an option changes, option by option. A case builds or serves a tiny
// project with and without the option and compares.
TEST(ListedOptions, EachHasAnEffect) {
  // Options whose effect other suites show through qir, by suite.
  const std::map<std::string, std::string> shown_elsewhere = {
      {"resolve", "BuildRuns, BuildOptions, BuildAppRuns"},
      {"help", "Cli"},
      {"define", "BuildOptions.ARefusedDefineFailsTheCommand, Cli"},
      {"loader", "Cli"},
      {"outdir", "BuildCommand, TransformOutputDirs"},
      {"external", "BuildOptions.ExternalsApplyToImportsNeverToEntryPoints"},
      {"inject", "BuildOptions.InjectedModulesAreImportedFirstByEveryModule, DevSettings"},
      {"cwd", "CliTransform"},
      {"use", "BuildPages, ServerScripts, DevSettings"},
      {"origin", "BuildOptions.AnOriginStartsTheImportPaths, DevServer"},
      {"static-dir", "BuildAppRuns (qir dev --static-dir)"},
      {"tsconfig-override", "TypeOnlyImports, Cli"},
      {"platform", "BuildRuns, BuildAppRuns"},
      {"jsx-factory", "CliTransform, RunPrograms"},
      {"jsx-fragment", "CliTransform, RunPrograms"},
      {"jsx-import-source", "OutputMeaning"},
      {"jsx-runtime", "CliTransform, RunPrograms, OutputMeaning"},
      {"jsx-production", "RunPrograms, OutputMeaning"},
      {"qirfile", "BuildOptions.BundleFilesAreTheOnesTheOptionsName"},
      {"server-qirfile", "DevSettings.TheServerBundleGetsTheServerSidesDefines"},
      {"script-memory", "ServerScriptLimits"},
      {"script-time", "ServerScriptLimits"},
      {"production", "BuildOptions.ProductionSetsNodeEnvInEveryMode"},
  };
  // The lambdas are only stored here and run from the loop over the listing. Each makes its own
  // temporary directory and captures nothing, so they can run in any order. An ASSERT that fails
  // inside one leaves that lambda alone, and the remaining options are still checked.
  std::map<std::string, std::function<void()>> here;

  // The import of "./which" names no extension and two files fit it, so the order of extensions
  // alone decides which one is built.
  here["extension-order"] = [] {
    TempDir tmp;
    tmp.write("main.js", "import { which } from \"./which\";\nconsole.log(which);\n");
    tmp.write("which.ts", "export const which: string = \"ts\";\n");
    tmp.write("which.js", "export const which = \"js\";\n");
    // The empty string stands for a run without the option, which shows the default beside the two
    // explicit orders.
    for (const std::string order : {"", ".js", ".ts"}) {
      // Every round writes the same out/which.js, so a file left from the round before could pass
      // for this round's result.
      std::filesystem::remove_all(tmp / "out");
      std::vector<std::string> args = {"build", "main.js", "--outdir", "out"};
      if (!order.empty()) args.insert(args.end(), {"--extension-order", order});
      ASSERT_EQ(runQir(args, {.cwd = tmp.path()}).status, 0) << order;
      // Either source builds into which.js: the one found first.
      const std::string code = built(tmp, "out/which.js");
      // The default and ".ts" must both give the TypeScript file's text; ".js" must not.
      EXPECT_EQ(contains(code, "\"ts\""), order != ".js") << order << code;
    }
  };

  // The package offers one file through "main" and another through "module", each exporting its
  // own name as `field`, so both the output's path and the program's printed word tell which was
  // chosen.
  here["main-fields"] = [] {
    TempDir tmp;
    tmp.write("main.js", "import { field } from \"pkg\";\nconsole.log(field);\n");
    tmp.write("node_modules/pkg/package.json",
              R"({"name":"pkg","version":"1.0.0","main":"main.js","module":"module.js"})");
    tmp.write("node_modules/pkg/main.js", "exports.field = \"main\";\n");
    tmp.write("node_modules/pkg/module.js", "export const field = \"module\";\n");
    // Each pair is the option's value and the file it must select. With no option the package's
    // "module" file is expected, the same as for an explicit "module".
    for (const auto& [fields, file] : std::vector<std::pair<std::string, std::string>>{
             {"", "module.js"}, {"main", "main.js"}, {"module", "module.js"}}) {
      std::filesystem::remove_all(tmp / "out");
      std::vector<std::string> args = {"build", "main.js", "--outdir", "out"};
      if (!fields.empty()) args.insert(args.end(), {"--main-fields", fields});
      ASSERT_EQ(runQir(args, {.cwd = tmp.path()}).status, 0) << fields;
      EXPECT_TRUE(std::filesystem::exists(tmp / ("out/node_modules/pkg/" + file))) << fields;
      // Running the output also shows that the named import works for either format: main.js is
      // CommonJS, module.js an ES module.
      auto ran = run("/usr/bin/env", {"node", tmp / "out/main.js"});
      EXPECT_EQ(ran.out, file == "main.js" ? "main\n" : "module\n") << fields << ran.err;
    }
  };

  here["disable-react-fast-refresh"] = [] {
    // Fast refresh needs its runtime in the node_modules bundle: qir qir
    // packs it, and qir dev then registers components with it.
    TempDir tmp;
    // The component has both JSX and a package import, so the bundle needs the JSX runtime as well
    // as "pkg".
    tmp.write("src/App.tsx", "import { n } from \"pkg\";\nexport function App() { return <p>{n}</p>; }\n");
    tmp.write("node_modules/pkg/package.json", R"({"name":"pkg","version":"1.0.0","main":"index.js"})");
    tmp.write("node_modules/pkg/index.js", "exports.n = 1;\n");
    // React and its refresh runtime are stubs: they only need to be found and packed, since no
    // browser runs the served module here.
    tmp.write("node_modules/react/package.json", R"({"name":"react","version":"18.0.0","main":"index.js"})");
    tmp.write("node_modules/react/index.js", "exports.createElement = function () {};\n");
    tmp.write("node_modules/react/jsx-dev-runtime.js", "exports.jsxDEV = function () {};\n");
    tmp.write("node_modules/react-refresh/package.json", R"({"name":"react-refresh","version":"0.14.0","main":"index.js"})");
    tmp.write("node_modules/react-refresh/index.js", "module.exports = require(\"./runtime.js\");\n");
    tmp.write("node_modules/react-refresh/runtime.js",
              "exports.register = function () {};\nexports.createSignatureFunctionForTransform = function () {"
              " return function (t) { return t; }; };\nexports.performReactRefresh = function () {};\n"
              "exports.isLikelyComponentType = function () { return true; };\n"
              "exports.injectIntoGlobalHook = function () {};\n");
    // Both rounds share one project directory, so the second `qir qir` has to replace the
    // node_modules.qir that the first one made.
    for (bool disabled : {false, true}) {
      std::vector<std::string> args = {"qir", "./src/App.tsx"};
      if (disabled) args.push_back("--disable-react-fast-refresh");
      ASSERT_EQ(runQir(args, {.cwd = tmp.path()}).status, 0) << disabled;
      // The summary shows the bundling half of the option by whether react-refresh was packed; the
      // request to the server below shows the serving half.
      auto summary = runQir({"node_modules.qir", "--summary"}, {.cwd = tmp.path()});
      EXPECT_EQ(contains(summary.out, "react-refresh"), !disabled) << summary.out;
      std::vector<std::string> serve;
      if (disabled) serve.push_back("--disable-react-fast-refresh");
      // The server belongs to this round's scope, so it is shut down before the next round builds
      // its bundle again.
      DevServer server(tmp.path(), serve);
      ASSERT_NE(server.port(), 0) << server.err();
      const std::string module = body(httpGet(server.port(), "/src/App.tsx"));
      EXPECT_EQ(contains(module, "__FastRefreshModule"), !disabled) << module;
    }
  };

  const std::set<std::string> listed = listedOptions();
  // The loop below checks only what was parsed from the help text, so a listing cut short would
  // quietly check less. This assertion ends the whole test, unlike those inside the lambdas.
  for (const char* known : {"resolve", "help", "jsx-production", "production"}) ASSERT_TRUE(listed.count(known)) << known;
  for (const std::string& option : listed) {
    // This adds the option's name to every failure in this pass, those inside the stored lambdas
    // included.
    SCOPED_TRACE("--" + option);
    // A case in `here` wins over an entry in the other map.
    if (auto it = here.find(option); it != here.end()) {
      it->second();
    } else {
      // Only the name is looked up: the suites in the map's values are for the reader and are not
      // run or verified from here. A newly listed option fails until it gets an entry in one of
      // the two maps.
      EXPECT_TRUE(shown_elsewhere.count(option)) << "--" << option << " is listed, and no case shows what it does";
    }
  }
  // Every case here is of a listed option.
  for (const auto& [option, run] : here) EXPECT_TRUE(listed.count(option)) << option;
}

}  // namespace
}  // namespace qir::test
