// Every option `qir build` accepts does what it says, in every resolve mode:
// one rule for `--production`, externals that never swallow an entry
// point, a refused define that fails the command, one entry point without
// `--outdir` printed to standard output, and a failing transform that
// leaves exactly the outputs before it. A project of more than one file is
// a folder under tests/fixtures/build that names its test in `read-by`.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/support.h"

namespace qir::test {
namespace {

const std::vector<std::string> kModes = {"disable", "lazy", "dev", "bundle"};

std::vector<std::string> buildArgs(const std::string& mode, std::vector<std::string> rest) {
  std::vector<std::string> args = {"build", "--resolve", mode};
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

TEST(BuildOptions, ProductionSetsNodeEnvInEveryMode) {
  TempDir tmp;
  tmp.write("a.js", "console.log(process.env.NODE_ENV);\n");
  for (const std::string& mode : kModes) {
    for (bool production : {false, true}) {
      std::vector<std::string> rest = {"a.js", "--outdir", "out"};
      if (production) rest.push_back("--production");
      auto built = runQir(buildArgs(mode, rest), {.cwd = tmp.path()});
      ASSERT_EQ(built.status, 0) << mode << built.out << built.err;
      std::string code = readFile(tmp / "out/a.js").value_or("");
      EXPECT_NE(code.find(production ? "\"production\"" : "\"development\""), std::string::npos) << mode << code;
    }
  }
}

TEST(BuildOptions, ExternalsApplyToImportsNeverToEntryPoints) {
  TempDir tmp;
  copyFixtureProject("build", "externals-apply-to-imports-never-to-entry-points", tmp);
  for (const std::string& mode : kModes) {
    for (const std::string& pattern : {std::string("*"), std::string("pkg")}) {
      std::filesystem::remove_all(tmp / "out");
      auto built = runQir(buildArgs(mode, {"a.js", "-e", pattern, "--outdir", "out"}), {.cwd = tmp.path()});
      EXPECT_EQ(built.status, 0) << mode << " " << pattern << built.out << built.err;
      std::string code = readFile(tmp / "out/a.js").value_or("");
      EXPECT_NE(code.find("from \"pkg\""), std::string::npos) << mode << " " << pattern << code;
    }
  }
}

TEST(BuildOptions, ARefusedDefineFailsTheCommand) {
  TempDir tmp;
  tmp.write("a.js", "console.log(1);\n");
  for (const std::string& mode : kModes) {
    for (const std::string& define : {std::string("1x:2"), std::string("K:{")}) {
      std::filesystem::remove_all(tmp / "out");
      auto built = runQir(buildArgs(mode, {"a.js", "--define", define, "--outdir", "out"}), {.cwd = tmp.path()});
      EXPECT_EQ(built.status, 1) << mode << " " << define << built.out << built.err;
      EXPECT_EQ((built.out + built.err).find("Completed"), std::string::npos) << mode << built.out;
      EXPECT_FALSE(std::filesystem::exists(tmp / "out/a.js")) << mode << " " << define;
    }
    auto built = runQir(buildArgs(mode, {"a.js", "--define", "1x:2", "--outdir", "out"}), {.cwd = tmp.path()});
    EXPECT_NE(built.out.find("The define key \"1x\" must be a valid identifier"), std::string::npos)
        << mode << built.out << built.err;
  }
}

// Every module built imports the injected modules first, a file or a
// package resolved from the working directory; in transform mode by its
// path from each file, as written.
TEST(BuildOptions, InjectedModulesAreImportedFirstByEveryModule) {
  TempDir tmp;
  copyFixtureProject("build", "a-file-and-a-package-injected-in-every-resolve-mode", tmp);
  for (const std::string& mode : kModes) {
    std::filesystem::remove_all(tmp / "out");
    std::vector<std::string> rest = {"src/a.ts", "--inject", "shim.js", "--inject", "poly", "--outdir", "out"};
    if (mode == "disable") rest = {"src/a.ts", "src/b.ts", "shim.js", "--inject", "shim.js", "--outdir", "out"};
    auto built = runQir(buildArgs(mode, rest), {.cwd = tmp.path()});
    ASSERT_EQ(built.status, 0) << mode << built.out << built.err;
    std::string a = readFile(tmp / "out/src/a.js").value_or("");
    EXPECT_TRUE(a.starts_with("import \"../shim.js\";\n") || a.find("\nimport \"../shim.js\";\n") != std::string::npos)
        << mode << a;
    if (mode == "disable") continue;
    auto ran = run("/usr/bin/env", {"node", tmp / "out/src/a.js"});
    EXPECT_EQ(ran.out, "shim,poly,b,a 1\n") << mode << ran.err;
  }
  auto missing = runQir({"build", "src/a.ts", "--inject", "nope.js", "--outdir", "out"}, {.cwd = tmp.path()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("Could not resolve the module to inject \"nope.js\""), std::string::npos) << missing.out;
}

// An origin of a path alone starts every import path (modules, stylesheet
// references, the node_modules bundle); one with a host gives full URLs.
TEST(BuildOptions, AnOriginStartsTheImportPaths) {
  TempDir tmp;
  copyFixtureProject("build", "an-origin-starts-the-import-paths", tmp);
  ASSERT_EQ(runQir({"qir", "src/a.ts"}, {.cwd = tmp.path()}).status, 0);
  struct Case {
    std::string origin;
    std::string prefix;
  };
  for (const Case& c : {Case{"/", "/"}, Case{"/app/", "/app/"}, Case{"http://cdn.example.com", "http://cdn.example.com/"}}) {
    for (const std::string mode : {"lazy", "dev"}) {
      std::filesystem::remove_all(tmp / "out");
      auto built = runQir(buildArgs(mode, {"src/a.ts", "--origin", c.origin, "--outdir", "out"}), {.cwd = tmp.path()});
      ASSERT_EQ(built.status, 0) << c.origin << built.out << built.err;
      std::string a = readFile(tmp / "out/src/a.js").value_or("");
      EXPECT_NE(a.find("from \"" + c.prefix + "src/b.js\""), std::string::npos) << c.origin << a;
      EXPECT_NE(a.find("from \"" + c.prefix + "node_modules."), std::string::npos) << c.origin << a;
      std::string css = readFile(tmp / "out/src/s.css").value_or("");
      EXPECT_NE(css.find("@import \"" + c.prefix + "src/t.css\""), std::string::npos) << c.origin << css;
    }
  }
}

// qir qir writes the bundles that --qirfile and --server-qirfile name, and
// a build reads the one --qirfile names; an option a command would pass
// over is refused.
TEST(BuildOptions, BundleFilesAreTheOnesTheOptionsName) {
  TempDir tmp;
  copyFixtureProject("build", "bundle-files-are-the-ones-the-options-name", tmp);
  tmp.mkdir("vendor");
  auto packed = runQir({"qir", "src/a.js", "--qirfile", "vendor/deps.qir"}, {.cwd = tmp.path()});
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
  EXPECT_NE(packed.out.find("Saved to ./vendor/deps.qir"), std::string::npos) << packed.out;
  EXPECT_TRUE(std::filesystem::exists(tmp / "vendor/deps.qir"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "node_modules.qir"));
  auto built = runQir({"build", "src/a.js", "--qirfile", "vendor/deps.qir", "--outdir", "out"}, {.cwd = tmp.path()});
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  EXPECT_NE(readFile(tmp / "out/src/a.js").value_or("").find("from \"/deps."), std::string::npos);

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"build", "src/a.js", "--static-dir", "pub"},
        {"build", "src/a.js", "--server-qirfile", "s.qir"}, {"qir", "src/a.js", "--origin", "/"}}) {
    auto refused = runQir(args, {.cwd = tmp.path()});
    EXPECT_EQ(refused.status, 1) << args[2];
    EXPECT_NE(refused.err.find(args[2] + " "), std::string::npos) << refused.err;
  }
}

// One reading of tsconfig.json for every mode: the project's own, or the
// --tsconfig-override file's in its place. Old behaviour, replaced: only
// transform mode read them.
TEST(BuildOptions, TsconfigSettingsInEveryMode) {
  TempDir tmp;
  copyFixtureProject("build", "tsconfig-settings-in-every-mode", tmp);
  for (const std::string& mode : kModes) {
    for (bool overridden : {false, true}) {
      std::vector<std::string> rest = {"src/a.ts"};
      if (overridden) rest.insert(rest.end(), {"--tsconfig-override", "define.json"});
      auto built = runQir(buildArgs(mode, rest), {.cwd = tmp.path()});
      ASSERT_EQ(built.status, 0) << mode << built.err;
      // Assigned in the constructor, or defined as a field.
      EXPECT_EQ(built.out.find("this.y = 1") != std::string::npos, !overridden) << mode << built.out;
      EXPECT_EQ(built.out.find("  x;") != std::string::npos, overridden) << mode << built.out;
    }
  }
}

// A relative --outdir is a folder of the working directory --cwd names, in
// every mode, as the entry points are its files. Old behaviour, replaced:
// it was taken from the process's directory.
TEST(BuildOptions, ARelativeOutdirIsTakenFromTheWorkingDirectory) {
  TempDir tmp;
  tmp.write("app/a.js", "console.log(\"a\");\n");
  for (const std::string& mode : kModes) {
    std::filesystem::remove_all(tmp / "app/out");
    auto built = runQir(buildArgs(mode, {"--cwd", "app", "a.js", "--outdir", "out"}), {.cwd = tmp.path()});
    ASSERT_EQ(built.status, 0) << mode << built.out << built.err;
    EXPECT_TRUE(std::filesystem::exists(tmp / "app/out/a.js")) << mode;
    EXPECT_FALSE(std::filesystem::exists(tmp / "out")) << mode;
  }
}

// A tsconfig.json's (or jsconfig.json's) JSX keys choose the runtime of
// the files below it, in every mode and for both platforms, where the
// command line names none: "jsx" picks the classic or the automatic form,
// "jsxFactory" and "jsxFragmentFactory" the classic names,
// "jsxImportSource" the package whose jsx-runtime (jsx-dev-runtime) is
// imported, as --jsx-import-source does. A runtime that is not installed is
// named with what to do. Old behaviour, replaced: every key was read and
// none used; react/jsx-dev-runtime was always imported.
TEST(BuildOptions, TsconfigJsxSettingsChooseTheRuntime) {
  TempDir tmp;
  copyFixtureProject("build", "tsconfig-jsx-settings-choose-the-runtime", tmp);
  struct Case {
    std::vector<std::string> args;
    std::string output;  // below out/
    std::string node;    // what it prints
  };
  const std::vector<Case> cases = {
      {{"automatic/a.tsx"}, "automatic/a.js", "{\"by\":\"preact jsx\",\"type\":\"b\"}\n"},
      {{"classic/a.tsx"},
       "classic/a.js",
       "[{\"by\":\"preact h\",\"type\":\"b\"},{\"by\":\"preact h\",\"type\":\"preact Fragment\"}] function string\n"},
      {{"jsconfig/a.jsx"}, "jsconfig/a.js", "{\"by\":\"preact jsx\",\"type\":\"i\"}\n"},
      {{"command-line/a.tsx", "--jsx-import-source", "other"},
       "command-line/a.js",
       "{\"by\":\"other jsx\",\"type\":\"u\"}\n"},
  };
  for (const std::string& mode : kModes) {
    for (const char* platform : {"browser", "node"}) {
      for (const Case& c : cases) {
        const std::string label = mode + " " + platform + " " + c.args.front();
        std::filesystem::remove_all(tmp / "out");
        std::vector<std::string> rest = c.args;
        rest.insert(rest.end(), {"--platform", platform, "--outdir", "out"});
        auto built = runQir(buildArgs(mode, rest), {.cwd = tmp.path()});
        ASSERT_EQ(built.status, 0) << label << built.out << built.err;
        auto ran = run("/usr/bin/env", {"node", tmp / ("out/" + c.output)});
        EXPECT_EQ(ran.out, c.node) << label << readFile(tmp / ("out/" + c.output)).value_or("") << ran.err;
      }
    }
  }
  for (const char* mode : {"lazy", "dev", "bundle"}) {
    auto failed = runQir(buildArgs(mode, {"no-runtime/a.tsx", "--outdir", "out"}), {.cwd = tmp.path()});
    EXPECT_EQ(failed.status, 1) << mode;
    // No location: the import stands in no line of the file.
    EXPECT_NE(failed.out.find("\n\nerror: Could not resolve: \"react/jsx-dev-runtime\". Maybe you need to \"npm "
                              "install\" (or yarn/pnpm)?\n\n\nerror: The JSX of no-runtime/a.tsx imports its runtime "
                              "from \"react/jsx-dev-runtime\": install that package, or name another with "
                              "\"jsxImportSource\" in tsconfig.json (or --jsx-import-source)\n"),
              std::string::npos)
        << mode << failed.out;
    EXPECT_EQ(failed.out.find("a.tsx:1:1"), std::string::npos) << mode << failed.out;
  }
}

// The code of one entry point without --outdir goes to standard output,
// which carries nothing else and runs: a stylesheet or an asset it imports
// is not written (standard error names it); a module or the runtime it
// imports would be missing, so the build prints no code and asks for
// --outdir; a build that fails prints no code. No directory is made. Old
// behaviour, replaced: the bundling modes wrote ./out and listed it; then
// every module, sheet and asset of the graph followed the code.
TEST(BuildOptions, OneEntryPointWithoutOutdirGoesToStandardOutput) {
  TempDir tmp;
  copyFixtureProject("build", "one-entry-point-without-outdir-goes-to-standard-output", tmp);
  for (const std::string& mode : kModes) {
    auto built = runQir(buildArgs(mode, {"a.ts"}), {.cwd = tmp.path()});
    EXPECT_EQ(built.status, 0) << mode << built.err;
    EXPECT_EQ(built.out, "const n = 1;\nconsole.log(n);\n") << mode;
    EXPECT_FALSE(std::filesystem::exists(tmp / "out")) << mode;
    EXPECT_EQ(built.err.find("Completed"), std::string::npos) << mode << built.err;
  }
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;   // held by standard error
    std::string node;  // what standard output prints when Node.js runs it; "" when it holds nothing
  };
  const std::vector<Case> cases = {
      {{"warn.ts"}, 1, "Could not resolve: \"./missing\"", ""},
      {{"img.ts"}, 0, "note: \"i.png\" is not copied: assets are written only with --outdir\n", "true 2\n"},
      {{"sheet.js"}, 0, "note: \"s.css\" is not written: stylesheets are written only with --outdir\n", "styled\n"},
      {{"mod.js"},
       1,
       "error: \"mod.js\" needs 1 more file that standard output cannot carry (\"b.js\"): give --outdir to write the "
       "whole build\n",
       ""},
      {{"cjs.js", "--platform", "node"},
       1,
       "error: \"cjs.js\" needs 1 more file that standard output cannot carry (\"__runtime.js\"): give --outdir to "
       "write the whole build\n",
       ""},
  };
  for (const char* mode : {"lazy", "dev", "bundle"}) {
    for (const Case& c : cases) {
      const std::string label = std::string(mode) + " " + c.args.front();
      auto result = runQir(buildArgs(mode, c.args), {.cwd = tmp.path()});
      EXPECT_EQ(result.status, c.status) << label << result.err;
      EXPECT_NE(result.err.find(c.err), std::string::npos) << label << result.err;
      EXPECT_FALSE(std::filesystem::exists(tmp / "out")) << label;
      if (c.node.empty()) {
        EXPECT_EQ(result.out, "") << label;
        continue;
      }
      auto ran = run("/usr/bin/env", {"node", "--input-type=module", "-e", result.out});
      EXPECT_EQ(ran.out, c.node) << label << result.out << ran.err;
    }
  }
}

// Transform mode works on every core, yet a failing entry point leaves
// exactly the outputs of the entry points before it, as one thread would:
// none after it, no temporary file.
TEST(BuildOptions, AFailingTransformLeavesExactlyTheOutputsBeforeIt) {
  TempDir tmp;
  std::vector<std::string> rest;
  const int kFiles = 300, kBroken = 60;
  for (int i = 0; i < kFiles; i++) {
    std::string name = "f" + std::to_string(i) + ".js";
    tmp.write(name, i == kBroken ? "export const = ;\n" : "export const v = " + std::to_string(i) + ";\n");
    rest.push_back(name);
  }
  rest.insert(rest.end(), {"--outdir", "out"});
  for (int round = 0; round < 3; round++) {
    std::filesystem::remove_all(tmp / "out");
    auto built = runQir(buildArgs("disable", rest), {.cwd = tmp.path()});
    EXPECT_EQ(built.status, 1);
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(tmp / "out"))
      written.push_back(entry.path().filename().string());
    EXPECT_EQ(written.size(), static_cast<size_t>(kBroken)) << round;
    for (int i = 0; i < kBroken; i++)
      EXPECT_TRUE(std::filesystem::exists(tmp / ("out/f" + std::to_string(i) + ".js"))) << i;
  }
}

// Outputs are named by every thread, yet one that cannot be named (a
// directory stands at its path) ends the transform as a failing entry
// point would: the outputs before it are there, none after it, the
// directory is left as it was.
TEST(BuildOptions, AnOutputThatCannotBeNamedLeavesExactlyTheOutputsBeforeIt) {
  TempDir tmp;
  std::vector<std::string> rest;
  const int kFiles = 400, kBlocked = 90;
  for (int i = 0; i < kFiles; i++) {
    std::string name = "f" + std::to_string(i) + ".js";
    tmp.write(name, "export const v = " + std::to_string(i) + ";\n");
    rest.push_back(name);
  }
  rest.insert(rest.end(), {"--outdir", "out"});
  for (int round = 0; round < 3; round++) {
    std::filesystem::remove_all(tmp / "out");
    tmp.write("out/f" + std::to_string(kBlocked) + ".js/kept.txt", "kept\n");
    auto built = runQir(buildArgs("disable", rest), {.cwd = tmp.path()});
    EXPECT_EQ(built.status, 1) << built.err;
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(tmp / "out"))
      written.push_back(entry.path().filename().string());
    EXPECT_EQ(written.size(), static_cast<size_t>(kBlocked + 1)) << round;
    for (int i = 0; i < kBlocked; i++)
      EXPECT_TRUE(std::filesystem::is_regular_file(tmp / ("out/f" + std::to_string(i) + ".js"))) << i;
    EXPECT_EQ(readFile(tmp / ("out/f" + std::to_string(kBlocked) + ".js/kept.txt")), "kept\n");
  }
}

}  // namespace
}  // namespace qir::test
