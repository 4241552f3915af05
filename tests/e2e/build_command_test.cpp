// `qir build` with resolving: entry points and everything they import are
// built into the output directory, where the output runs in Node.js; a
// failing file fails the build without stopping the others; no output ever
// replaces an input.

#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace qir::test {
namespace {

void writeApp(const TempDir& tmp) {
  tmp.write("src/index.ts",
            "import { greet } from \"./lib/greet\";\n"
            "import pkg from \"pkg\";\n"
            "import \"./style.css\";\n"
            "const n: number = 2;\n"
            "console.log(greet(\"qir\"), pkg.value * n);\n");
  tmp.write("src/lib/greet.ts", "export function greet(name: string): string { return `hello ${name}`; }\n");
  tmp.write("src/style.css", "body { background: url(\"./bg.png\"); }\n");
  tmp.write("src/bg.png", "PNG");
  tmp.write("node_modules/pkg/package.json", R"({"name":"pkg","version":"1.0.0","type":"module","main":"index.js"})");
  tmp.write("node_modules/pkg/index.js", "export default { value: 21 };\n");
}

TEST(BuildCommand, EntryPointsAndTheirImportsRunInNode) {
  TempDir tmp;
  writeApp(tmp);
  auto built = runQir({"build", "src/index.ts", "--outdir", "out"}, {.cwd = tmp.path()});
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  for (const char* file : {"out/src/index.js", "out/src/lib/greet.js", "out/node_modules/pkg/index.js",
                           "out/src/style.css", "out/src/bg.png"}) {
    EXPECT_TRUE(readFile(tmp / file).has_value()) << file;
  }
  EXPECT_NE(built.out.find("src/lib/greet.js"), std::string::npos) << built.out;
  EXPECT_NE(built.out.find("Completed in"), std::string::npos) << built.out;
  EXPECT_EQ(*readFile(tmp / "out/src/style.css"), "body { background: url(\"./bg.png\"); }\n");

  tmp.write("out/package.json", R"({"type":"module"})");
  auto ran = run("/usr/bin/env", {"node", tmp / "out/src/index.js"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "hello qir 42\n");
}

TEST(BuildCommand, AFailingFileFailsTheBuildAndTheOthersAreStillBuilt) {
  TempDir tmp;
  tmp.write("a.ts", "import { b } from \"./b\";\nimport { c } from \"./c\";\nconsole.log(b, c);\n");
  tmp.write("b.ts", "export const b = ;\n");
  tmp.write("c.ts", "export const c = 1;\n");
  auto built = runQir({"build", "a.ts", "missing.ts", "--outdir", "out"}, {.cwd = tmp.path()});
  EXPECT_EQ(built.status, 1);
  EXPECT_NE(built.err.find("Error resolving \"missing.ts\": ModuleNotFound"), std::string::npos) << built.err;
  EXPECT_NE(built.out.find("b.ts"), std::string::npos) << built.out;  // the syntax error, located
  EXPECT_TRUE(readFile(tmp / "out/a.js").has_value());
  EXPECT_TRUE(readFile(tmp / "out/c.js").has_value());
  EXPECT_FALSE(readFile(tmp / "out/b.js").has_value());
}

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

}  // namespace
}  // namespace qir::test
