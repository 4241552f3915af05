// The .env tokenizer and parser: value forms, comments, quotes, expansion
// and the first-value-wins rule.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_loader/env_loader.h"

using qir::env_loader::Lexer;
using qir::env_loader::Map;
using qir::env_loader::Parser;

namespace {

// One name and value as the lexer reports it, copied into owned strings so that a result does not
// depend on the lexer or on the text it reads.
struct Pair {
  std::string name;
  std::string value;
  bool expand;
};

// Calls next() until it returns nothing, which marks the end of the input. The values are raw: a
// reference such as $B is only flagged in expand, never replaced here.
std::vector<Pair> lex(std::string_view text) {
  std::vector<Pair> out;
  Lexer lexer(text);
  while (auto p = lexer.next()) out.push_back({std::string(p->name), std::string(p->value), p->needs_expansion});
  return out;
}

// The text is a std::string because one case holds a NUL byte, which a plain C string would end
// at. It is built with an explicit length for that reason.
struct LexCase {
  const char* what;
  std::string text;
  std::vector<Pair> want;
};

// The lexer only cuts the text into pairs, so quotes and backslashes stay in the value for the
// parser to deal with. Unquoted values lose trailing blanks, while a single quote with no partner
// keeps them up to the line end: A='abc followed by two blanks gives 'abc and both blanks. A name
// without = is dropped when a line end follows it, but at the end of the input it yields an empty
// value.
TEST(EnvLexer, ValueForms) {
  const std::vector<LexCase> cases = {
      {"plain", "NAME=value", {{"NAME", "value", false}}},
      {"trailing blanks", "NAME=value   \nB=1", {{"NAME", "value", false}, {"B", "1", false}}},
      {"inner blanks", "NAME=a b c\n", {{"NAME", "a b c", false}}},
      {"blanks around =", "NAME = value\n", {{"NAME", "value", false}}},
      {"double quoted keeps quotes", "A=\"x y\"\n", {{"A", "\"x y\"", false}}},
      {"single quoted keeps quotes", "A='x y'\n", {{"A", "'x y'", false}}},
      {"unterminated single quote", "A='abc  \nB=2", {{"A", "'abc  ", false}, {"B", "2", false}}},
      {"double quote spans lines", "A=\"l1\nl2\"\nB=3", {{"A", "\"l1\nl2\"", false}, {"B", "3", false}}},
      {"hash first is the value", "A=#x\n", {{"A", "#x", false}}},
      {"hash ends unquoted", "A=a#b c\nB=1", {{"A", "a", false}, {"B", "1", false}}},
      {"hash inside double quotes", "URL=\"http://x/#/a\"\n", {{"URL", "\"http://x/#/a\"", false}}},
      {"hash inside single quotes", "COLOR='#fff'\n", {{"COLOR", "'#fff'", false}}},
      {"name without = dropped", "LONELY\nB=1", {{"B", "1", false}}},
      {"name at end of input", "A=1\nLAST", {{"A", "1", false}, {"LAST", "", false}}},
      {"skip to name char", "*** A=1\n\tB=2", {{"A", "1", false}, {"B", "2", false}}},
      {"comment line", "# A=1\nB=2", {{"B", "2", false}}},
      {"crlf", "A=1\r\nB=2\r\n", {{"A", "1", false}, {"B", "2", false}}},
      {"empty value", "A=\nB=", {{"A", "", false}, {"B", "", false}}},
      {"dollar marks expansion", "A=$B\n", {{"A", "$B", true}}},
      {"escaped dollar", "A=\\$B\n", {{"A", "\\$B", false}}},
      {"two pairs on a line after a quote", "A=\"1\" B=2\n", {{"A", "\"1\"", false}, {"B", "2", false}}},
      {"non-ascii kept", "A=h\xC3\xA9llo\n", {{"A", "h\xC3\xA9llo", false}}},
      {"NUL between pairs ends", std::string("A=1\n\0B=2", 9), {{"A", "1", false}}},
      // A byte that is not valid UTF-8 is one opaque byte of the value: it
      // neither ends the text nor swallows the line end after it.
      {"invalid byte in value", "A=x\xFFy\nB=2", {{"A", "x\xFFy", false}, {"B", "2", false}}},
      {"truncated sequence before line end", "A=x\xC3\nB=2", {{"A", "x\xC3", false}, {"B", "2", false}}},
      {"invalid byte between pairs", "\xFF\xFE\nA=1", {{"A", "1", false}}},
      {"backspace ends an unquoted value", "A=x\bB=2\n", {{"A", "x\b", false}, {"B", "2", false}}},
      {"line continuation", "A=a\\\r\nb\n", {{"A", "a\\\r\nb", false}}},
  };
  for (const auto& c : cases) {
    auto got = lex(c.text);
    // This has to be a fatal check, because the loop below uses one index for both lists. A
    // missing or extra pair therefore ends the test before the remaining cases run.
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.want[i].name) << c.what;
      EXPECT_EQ(got[i].value, c.want[i].value) << c.what;
      EXPECT_EQ(got[i].expand, c.want[i].expand) << c.what;
    }
  }
}

// Only the names in want are checked, so further names that the text defines, such as A in the
// reference case, are not compared.
struct ParseCase {
  const char* what;
  std::string text;
  std::vector<std::pair<std::string, std::string>> want;  // name, value; "<absent>" for none
};

// References are looked up among the names already stored: after A=1, the value $A/x becomes 1/x.
// A referenced value goes in without its quotes, so A="x y" and S='q' turn $A/$S into x y/q, yet
// the quotes around a reference stay, as in '$A' giving '1'. A value whose reference is not found
// is not stored at all.
TEST(EnvParser, ExpansionAndPrecedence) {
  const std::vector<ParseCase> cases = {
      {"first line wins", "A=1\nA=2\n", {{"A", "1"}}},
      {"reference", "A=1\nB=$A/x\n", {{"B", "1/x"}}},
      {"dash is a name character", "A=1\nA-x=2\nB=$A-x\n", {{"B", "2"}}},
      {"missing reference not stored", "C=$MISSING\n", {{"C", "<absent>"}}},
      {"escaped reference kept", "A=1\nD=\\$A\n", {{"D", "\\$A"}}},
      {"trailing dollar dropped", "E=cost$\n", {{"E", "cost"}}},
      {"quoted reference keeps quotes", "A=1\nF='$A'\n", {{"F", "'1'"}}},
      {"quoted reference inserts its text", "A=\"x y\"\nS='q'\nB=$A/$S\n", {{"B", "x y/q"}}},
      {"expanded duplicate dropped", "A=1\nB=x\nB=$A\n", {{"B", "x"}}},
  };
  for (const auto& c : cases) {
    // Each case needs its own map, since the parser keeps the first value of a name and an A left
    // by one case would hide the A of the next.
    Map map;
    Parser::parse(c.text, map);
    for (const auto& [name, value] : c.want) {
      const auto* v = map.get(name);
      if (value == "<absent>") {
        EXPECT_EQ(v, nullptr) << c.what;
      } else {
        // Fatal, because v is dereferenced on the next line.
        ASSERT_NE(v, nullptr) << c.what;
        EXPECT_EQ(v->text, value) << c.what;
      }
    }
  }
}

// Without a limit R would hold 10000 characters, two copies of the 5000 in BIG. The expansion is
// cut to exactly kNestedValueBufferSize instead, and the shortened value is still stored.
TEST(EnvParser, ExpansionIsCutAtBufferSize) {
  std::string big(5000, 'x');
  std::string text = "BIG=" + big + "\nR=$BIG$BIG\n";
  Map map;
  Parser::parse(text, map);
  ASSERT_NE(map.get("R"), nullptr);
  EXPECT_EQ(map.get("R")->text.size(), qir::env_loader::kNestedValueBufferSize);
}

// The first-value rule belongs to the map as a whole and not to a single call: A from the second
// text is ignored, while the new name B is added.
TEST(EnvParser, LaterTextsDoNotOverride) {
  Map map;
  std::string first = "A=first\n", second = "A=second\nB=b\n";
  Parser::parse(first, map);
  Parser::parse(second, map);
  EXPECT_EQ(map.get("A")->text, "first");
  EXPECT_EQ(map.get("B")->text, "b");
}

}  // namespace
