// `qir build` of a project's pages: a framework's router names the pages
// directory, every page is an entry point, and each gets a client entry
// module that starts it through the framework's client; the generated
// modules run in Node.js. A single entry point that names a directory makes
// it the pages directory. Every bundle-mode build prints its tracing block.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/support.h"

namespace qir::test {
namespace {

void writeFrameworkApp(const TempDir& tmp) {
  tmp.write("node_modules/qir-framework-mini/package.json",
            R"({"name":"qir-framework-mini","version":"1.0.0","type":"module","main":"client.js",)"
            R"("framework":{"router":{"dir":"pages","extensions":[".tsx",".js"]},"client":"client.js"}})");
  tmp.write("node_modules/qir-framework-mini/client.js",
            "export default function boot(page, loaded) {\n"
            "  console.log(page.title, loaded.boot, loaded.entry);\n"
            "}\n");
  tmp.write("pages/index.tsx", "export const title: string = \"home\";\n");
  tmp.write("pages/blog/[slug].js", "export const title = \"post\";\n");
  // A page whose name holds a quote: the generated module pastes it into a
  // string literal.
  tmp.write("pages/it's.tsx", "export const title: string = \"quoted\";\n");
}

TEST(BuildPages, EveryPageGetsAClientEntryThatStartsItThroughTheFramework) {
  TempDir tmp;
  writeFrameworkApp(tmp);
  auto built = runQir({"build", "--use", "mini", "--outdir", "out"}, {.cwd = tmp.path()});
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  // The generated module comes first, then its page.
  for (const char* page : {"pages/index", "pages/blog/[slug]", "pages/it's"}) {
    std::string entry = std::string(page) + ".entry.js";
    size_t at = built.out.find("\n  " + entry + " ");
    ASSERT_NE(at, std::string::npos) << entry << "\n" << built.out;
    EXPECT_LT(at, built.out.find("\n  " + std::string(page) + ".js ")) << built.out;
  }

  tmp.write("out/package.json", R"({"type":"module"})");
  struct Case {
    const char* entry;
    const char* printed;
  };
  for (const Case& c : {Case{"out/pages/index.entry.js", "home true true\n"},
                        Case{"out/pages/blog/[slug].entry.js", "post true true\n"},
                        Case{"out/pages/it's.entry.js", "quoted true true\n"}}) {
    auto ran = run("/usr/bin/env", {"node", tmp / c.entry});
    EXPECT_EQ(ran.status, 0) << c.entry << ran.err;
    EXPECT_EQ(ran.out, c.printed) << c.entry;
  }
}

TEST(BuildPages, ASingleEntryPointNamingADirectoryBuildsItsPagesWithoutClientEntries) {
  TempDir tmp;
  tmp.write("pages/index.tsx", "import { name } from \"../lib/name\";\nexport const title: string = name;\n");
  tmp.write("pages/about.js", "export const title = \"about\";\n");
  tmp.write("lib/name.ts", "export const name: string = \"home\";\n");
  auto built = runQir({"build", "pages", "--outdir", "out"}, {.cwd = tmp.path()});
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  for (const char* file : {"out/pages/index.js", "out/pages/about.js", "out/lib/name.js"})
    EXPECT_TRUE(readFile(tmp / file).has_value()) << file << "\n" << built.out;
  EXPECT_EQ(built.out.find(".entry."), std::string::npos) << built.out;
}

TEST(BuildPages, BundleModeBuildsPrintTheirTracingBlockAndTransformsDoNot) {
  TempDir tmp;
  tmp.write("a.ts", "export const a: number = 1;\n");
  const std::regex block("\n---Tracing---\nResolve time:      [0-9]+\nParsing time:      [0-9]+\n---Tracing--\n\n\n");
  struct Case {
    std::vector<std::string> args;
    bool traced;
  };
  for (const Case& c : {Case{{"build", "a.ts", "--outdir", "out"}, true},
                        Case{{"build", "--resolve", "dev", "a.ts", "--outdir", "out"}, true},
                        Case{{"build", "--resolve", "disable", "a.ts", "--outdir", "out"}, false}}) {
    auto built = runQir(c.args, {.cwd = tmp.path()});
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    EXPECT_EQ(std::regex_search(built.err, block), c.traced) << built.err;
    EXPECT_EQ(built.out.find("Tracing"), std::string::npos) << built.out;
  }
  // With colours (standard error a terminal) the block is dim.
  RunOptions terminal{.cwd = tmp.path(), .pseudoTerminalStderr = true};
  terminal.env["TERM"] = "xterm";
  auto coloured = runQir({"build", "a.ts", "--outdir", "out"}, terminal);
  ASSERT_EQ(coloured.status, 0) << coloured.out << coloured.err;
  EXPECT_NE(coloured.err.find("\x1b[0m\x1b[2m\n---Tracing---\nResolve time:"), std::string::npos) << coloured.err;
  EXPECT_NE(coloured.err.find("---Tracing--\n\n\x1b[0m\n"), std::string::npos) << coloured.err;
}

}  // namespace
}  // namespace qir::test
