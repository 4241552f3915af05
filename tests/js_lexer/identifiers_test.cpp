/*
 * Checks how names are recognised, decoded and measured, both through the lexer and through the
 * free functions isIdentifier, rangeOfIdentifier and utf16ToString and the CodepointIterator. Text
 * is UTF-8 throughout, with expected bytes written as hexadecimal escapes, and the tables include
 * characters outside the 16-bit range, stray bytes and unpaired surrogates.
 */
#include <gtest/gtest.h>

#include "lex_helpers.h"

namespace qir::js_lexer {
namespace {

// Escapes change the decoded name but not raw(), which stays as written. A reserved word spelled
// with an escape becomes t_escaped_keyword, while let stays an identifier and a private name stays
// private. An escape that is well formed but gives a character not allowed there is reported over
// the whole name, and the token is still delivered.
TEST(Identifiers, WrittenWithEscapes) {
  struct Case {
    std::string_view src;
    T token;
    std::string_view text;
    std::string_view messages = "";
  };
  const Case cases[] = {
      {"\\u0061b", T::t_identifier, "ab"},
      {"a\\u0062c", T::t_identifier, "abc"},
      {"\\u{62}", T::t_identifier, "b"},
      {"\\u0069f", T::t_escaped_keyword, "if"},
      {"\\u{74}his", T::t_escaped_keyword, "this"},
      {"l\\u0065t", T::t_identifier, "let"},
      {"\\u00e9", T::t_identifier, "\xC3\xA9"},
      {"\\u{1EE00}x", T::t_identifier, "\xF0\x9E\xB8\x80x"},
      {"\\u2E2F", T::t_identifier, "\xE2\xB8\xAF", "error Invalid identifier: \"\xE2\xB8\xAF\" @0+6"},
      {"\\u0031a", T::t_identifier, "1a", "error Invalid identifier: \"1a\" @0+7"},
      {"#\\u0061b", T::t_private_identifier, "#ab"},
      {"#a\\u0062", T::t_private_identifier, "#ab"},
      {"#\\u0069f", T::t_private_identifier, "#if"},
  };
  for (const auto& c : cases) {
    test::LexFixture f(c.src);
    auto lex = Lexer::init(f.log, f.source, f.arena);
    ASSERT_TRUE(lex.ok()) << c.src;
    EXPECT_EQ(lex->token, c.token) << c.src;
    EXPECT_EQ(lex->identifier, c.text) << c.src;
    EXPECT_EQ(lex->raw(), c.src);
    EXPECT_EQ(test::messages(f.log), c.messages) << c.src;
  }
  // A malformed escape fails the read itself, so there is no token. The message points at the
  // start of the name, not at the backslash: offset 0 even for the a that comes before it.
  for (std::string_view bad : {"\\x61", "a\\u00", "\\u{61", "a\\", "\\u{}"}) {
    std::string msgs;
    EXPECT_EQ(test::tokens(bad, {}, &msgs), "!SyntaxError") << bad;
    EXPECT_EQ(msgs, "error Invalid escape sequence @0+0") << bad;
  }
}

// Judges the shape only, so the reserved word if passes. A combining accent or a zero-width
// non-joiner may continue a name but not begin one.
TEST(Identifiers, IsIdentifier) {
  struct Case {
    std::string_view text;
    bool expected;
  };
  // The literal before "b" is split because a hexadecimal escape in C++ takes as many digits as
  // follow, and b is one.
  const Case cases[] = {
      {"", false},     {"a", true},           {"$", true},         {"_a1", true},
      {"1a", false},   {"a-b", false},        {"caf\xC3\xA9", true}, {"a\xE2\x80\x8C" "b", true},
      {"\xCF\x80", true}, {"\xE6\x97\xA5\xE6\x9C\xAC", true}, {"\xF0\x9E\xB8\x80", true},
      {"a\xCC\x81", true}, {"\xCC\x81a", false}, {"\xE2\xB8\xAF", false}, {"a\xC2\xA0", false},
      {"\xE2\x80\x8C", false}, {"a b", false}, {"if", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isIdentifier(c.text), c.expected) << c.text;
}

// Lengths count source bytes, with escapes as written: a, six bytes of escape and c make 8. A
// leading # is included and keywords count as names. Where no name starts, or at the end of the
// text, the length is 0; an unclosed escape runs to the end.
TEST(Identifiers, RangeOfIdentifier) {
  struct Case {
    std::string_view contents;
    int32_t loc;
    int32_t len;
  };
  const Case cases[] = {
      {"abc = 1", 0, 3},      {"#x;", 0, 2},       {"1abc", 0, 0},     {"a\\u{62}c d", 0, 8},
      {"x = foo.bar", 4, 3},  {"#", 0, 1},         {"", 0, 0},         {"abc", 3, 0},
      {"a\\u0062 x", 0, 7},   {"  $x", 2, 2},      {"class A", 0, 5},  {"a\\u{62", 0, 6},
  };
  for (const auto& c : cases) {
    Range r = rangeOfIdentifier(c.contents, Loc{c.loc});
    EXPECT_EQ(r.loc.start, c.loc) << c.contents;
    EXPECT_EQ(r.len, c.len) << c.contents;
  }
}

TEST(Identifiers, Utf16ToString) {
  struct Case {
    std::u16string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {u"abc", "abc"},
      {u"\u00e9", "\xC3\xA9"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string_view(u"\xD800", 1), "\xED\xA0\x80"},
      {std::u16string_view(u"\xDC00\xD800", 2), "\xED\xB0\x80\xED\xA0\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16ToString(c.in), c.out);
}

TEST(Identifiers, CodepointIterator) {
  CodepointIterator it("a\xC3\xA9\x80\xF0\x9F\x98\x80");
  std::vector<int32_t> got;
  // -1 means the end, so a stray byte must come back as 0xFFFD; otherwise the walk would stop
  // before the last character.
  for (int32_t c = it.nextCodepoint(); c != -1; c = it.nextCodepoint()) got.push_back(c);
  EXPECT_EQ(got, (std::vector<int32_t>{'a', 0xE9, 0xFFFD, 0x1F600}));
}

}  // namespace
}  // namespace qir::js_lexer
