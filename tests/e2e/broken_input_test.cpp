// Broken input through `qir build --resolve disable`: every case ends in a
// located error and exit status 1, never a crash, a hang or a flood.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace {

using qir::test::runQir;
using qir::test::TempDir;

struct Broken {
  std::string name;
  std::string file;
  std::string source;
  std::string message;  ///< a text the located error holds
};

void expectRejected(const std::vector<Broken>& cases) {
  for (const Broken& c : cases) {
    TempDir dir;
    dir.write(c.file, c.source);
    auto r = runQir({"build", "--resolve", "disable", c.file}, {.cwd = dir.path()});
    std::string printed = r.out + r.err;
    EXPECT_EQ(r.status, 1) << c.name << ": " << printed.substr(0, 400);
    EXPECT_NE(printed.find(c.message), std::string::npos) << c.name << ": " << printed.substr(0, 400);
    EXPECT_NE(printed.find(c.file + ":1:"), std::string::npos) << c.name << ": no location in " << printed.substr(0, 400);
  }
}

// A character that is no token, where a list member starts: each list
// steps over the error and must still move on.
TEST(BrokenInput, ListMembersThatAreNoTokenEndTheParse) {
  expectRejected({
      {"control character as a class member", "a.js", "class A{\x01}", "Expected identifier but found"},
      // `ɵfac` would be a field: ± is no identifier character.
      {"non-ASCII class member", "a.ts", "class A { \xc2\xb1" "fac }", "Expected identifier but found"},
      {"mangled class head", "a.js", "(class a extenu\xad\x16" "a {\x91)", "Expected \"{\" but found"},
      {"object member", "a.js", "x = {\x01}", "Expected identifier but found"},
      {"argument", "a.js", "f(\x01)", "Unexpected"},
      {"parameter", "a.js", "function f(\x01) {}", "Expected identifier but found"},
      {"import clause", "a.js", "import {\x01} from 'a'", "Expected identifier"},
      {"export clause", "a.js", "export {\x01}", "Expected identifier"},
      {"switch case body", "a.js", "switch (x) { case 1: \x01 }", "Unexpected"},
      {"object pattern", "a.js", "let {\x01} = x", "Expected identifier but found"},
      {"array pattern", "a.js", "let [\x01] = x", "Expected identifier but found"},
      {"template part", "a.js", "`${\x01}`", "Unexpected"},
      {"JSX attribute", "a.jsx", "x = <a \x01></a>", "Expected \">\" but found"},
      {"JSX child", "a.jsx", "x = <a>{\x01}</a>", "Unexpected"},
      {"JSX element never closed", "a.jsx", "x = <a>", "Unexpected end of file"},
      {"interface member", "a.ts", "interface I { \x01 }", "Unexpected"},
      {"enum member", "a.ts", "enum E { \x01 }", "Expected identifier"},
      {"object type member", "a.ts", "type T = { \x01 }", "Unexpected"},
      {"namespace body", "a.ts", "namespace N { \x01 }", "Unexpected"},
      {"class body never closed", "a.js", "class A { ", "Expected \"}\" but found end of file"},
  });
}

}  // namespace

namespace {

qir::test::RunResult transform(const TempDir& dir, const std::string& file, const std::string& source) {
  dir.write(file, source);
  return runQir({"build", "--resolve", "disable", file}, {.cwd = dir.path()});
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Thousands of errors on one 80 KB line: the first few are printed with a
// clipped line, then a count of the rest.
TEST(BrokenInput, MessagesOfOneFileAreCappedAndLongLinesClipped) {
  TempDir dir;
  auto flood = transform(dir, "flood.js", repeat("a{", 20000) + repeat("}", 20000));
  std::string printed = flood.out + flood.err;
  EXPECT_EQ(flood.status, 1);
  EXPECT_LT(printed.size(), 8000u) << printed.substr(0, 400);
  EXPECT_NE(printed.find("more messages are not shown"), std::string::npos) << printed.substr(printed.size() - 300);

  // One error in the middle of a 96 KB minified line.
  auto minified = transform(dir, "min.js", repeat("var a=1;", 6000) + "x = = 1;" + repeat("var b=2;", 6000));
  printed = minified.out + minified.err;
  EXPECT_EQ(minified.status, 1);
  EXPECT_LT(printed.size(), 1000u) << printed.substr(0, 400);
  EXPECT_NE(printed.find("\n...a=1;var a=1;"), std::string::npos) << printed;
  EXPECT_NE(printed.find("var a=1;x = = 1;var b=2;"), std::string::npos) << printed;
  EXPECT_NE(printed.find("var b=2;var ...\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("min.js:1:48005"), std::string::npos) << printed;
}

TEST(BrokenInput, ControlCharactersOfTheSourceAreEscapedWhenPrinted) {
  TempDir dir;
  auto r = transform(dir, "esc.js", "class A{\x01\x1b[31m}");
  std::string printed = r.out + r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(printed.find("but found \\x01"), std::string::npos) << printed;
  EXPECT_NE(printed.find("class A{\\x01\\x1b[31m}"), std::string::npos) << printed;
  EXPECT_EQ(printed.find('\x1b'), std::string::npos);
  EXPECT_EQ(printed.find('\x01'), std::string::npos);
}

}  // namespace

namespace {

// Declarations for the type checker only are parsed, then dropped with the
// functions and classes inside them: the visit pass, which checks that it
// saw every scope the parse recorded, must not miss theirs.
TEST(BrokenInput, DroppedAmbientDeclarationsDropTheirScopes) {
  const std::vector<std::string> sources = {
      "declare x: 1",
      "declare const x = () => 1;",
      "declare let x = class {};",
      "declare enum E { A = (() => 1)() }",
      "class A { declare x: number = (() => 1)(); }",
      "class A { abstract y = function () {}; }",
      "declare global { const y = () => 1 }",
      "export declare const x = () => 1;",
      "namespace N { export declare const x = () => 1, y = class {}; }",
  };
  for (const std::string& source : sources) {
    TempDir dir;
    dir.write("a.ts", source + "\nconsole.log(typeof x);\n");
    auto r = runQir({"build", "--resolve", "disable", "a.ts"}, {.cwd = dir.path()});
    std::string printed = r.out + r.err;
    EXPECT_TRUE(r.status == 0 || r.status == 1) << source << ": status " << r.status << "\n" << printed;
    EXPECT_EQ(printed.find("Internal error"), std::string::npos) << source << ": " << printed;
    if (r.status == 0) {
      EXPECT_EQ(printed.find("=>"), std::string::npos) << source << ": " << printed;
    }
  }
}

}  // namespace

namespace {

// Every recursive path of the parse counts its depth against one bound.
TEST(BrokenInput, DeepNestingIsOneLocatedError) {
  expectRejected({
      {"type assertions", "a.ts", repeat("<a>", 13100) + "x", "The input is nested too deeply to be parsed"},
      {"dotted namespace", "a.ts", "namespace " + repeat("A.", 13100) + "B {}", "The input is nested too deeply"},
      {"object types", "a.ts", "type T = " + repeat("{a:", 13100) + "1" + repeat("}", 13100),
       "The input is nested too deeply"},
      {"type arguments", "a.ts", "let x: " + repeat("Array<", 13100) + "a" + repeat(">", 13100),
       "The input is nested too deeply"},
      {"JSX elements", "a.jsx", "x = " + repeat("<a>", 13100) + repeat("</a>", 13100),
       "The input is nested too deeply"},
      {"blocks", "a.js", repeat("{", 13100) + repeat("}", 13100), "The input is nested too deeply"},
      {"binding patterns", "a.js", "let " + repeat("[", 13100) + "a" + repeat("]", 13100) + " = 1",
       "The input is nested too deeply"},
      {"templates", "a.js", "x = " + repeat("`${", 13100) + "1" + repeat("}`", 13100),
       "The input is nested too deeply"},
      {"classes", "a.js", "class A " + repeat("extends class ", 13100) + repeat("{}", 13100),
       "The input is nested too deeply"},
      // Parsed within the bound, but its lowering nests deeper than the printer's.
      {"JSX elements too deep to print", "a.jsx", "x = " + repeat("<a>", 1000) + repeat("</a>", 1000),
       "The input is nested too deeply to be printed"},
  });
}

}  // namespace

namespace {

struct Chain {
  std::string name;
  std::string source;
  std::string printed;  ///< the expected output; empty: Node.js reads it back
};

// Left-nested chains are flat in the source: parsed, visited and printed
// without stack per link. Node.js reads long binary chains back; its own
// parser gives up on member chains of ten thousand links, so those are
// compared with the expected text.
void expectChainsTransformed(const std::vector<Chain>& chains) {
  for (const Chain& c : chains) {
    TempDir dir;
    dir.write("chain.js", c.source);
    auto r = runQir({"build", "--resolve", "disable", "chain.js"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err.substr(0, 300);
    if (r.status != 0) continue;
    if (!c.printed.empty()) {
      EXPECT_TRUE(r.out == c.printed) << c.name << ": " << r.out.substr(0, 300);
      continue;
    }
    std::string out = dir.write("out.mjs", r.out);
    auto node = qir::test::run("/usr/bin/env", {"node", "--check", out});
    EXPECT_EQ(node.status, 0) << c.name << ": " << node.err.substr(0, 300);
  }
}

TEST(FlatChains, BinaryAndCommaChainsOfAHundredThousandLinks) {
  constexpr size_t kLinks = 100000;
  expectChainsTransformed({
      {"sum", "x = " + repeat("a+", kLinks) + "a;\n"},
      {"comma statement", repeat("a,", kLinks) + "a;\n"},
      {"logical and, tested", "if (" + repeat("a&&", kLinks) + "a) f();\n"},
      {"nullish, unused", repeat("a??", kLinks) + "a;\n"},
      {"strict equality, unused", "void (" + repeat("a===", kLinks) + "a);\n"},
      {"mixed operators", "x = " + repeat("a*b-c|", kLinks) + "a;\n"},
  });
}

TEST(FlatChains, MemberCallAndTemplateChainsOfAHundredThousandLinks) {
  constexpr size_t kLinks = 100000;
  expectChainsTransformed({
      {"members", "x = a" + repeat(".b", kLinks) + ";\n", "x = a" + repeat(".b", kLinks) + ";\n"},
      {"calls, unused", "a" + repeat("()", kLinks) + ";\n", "a" + repeat("()", kLinks) + ";\n"},
      {"indexes and calls", "if (a" + repeat("[0](1)", kLinks) + ") f();\n",
       "if (a" + repeat("[0](1)", kLinks) + ")\n  f();\n"},
      {"optional chain", "x = a" + repeat("?.b", kLinks) + ";\n", "x = a" + repeat("?.b", kLinks) + ";\n"},
      {"builder style", "x = a" + repeat(".b(c => c.d)", kLinks / 4) + ";\n",
       "x = a" + repeat(".b((c) => c.d)", kLinks / 4) + ";\n"},
      {"tagged templates", "x = a" + repeat("`t${1}`", kLinks) + ";\n", "x = a" + repeat("`t${1}`", kLinks) + ";\n"},
  });
}

}  // namespace
