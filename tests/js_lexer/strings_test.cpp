/*
 * Checks how string and template literals turn into values, by lexing short sources and comparing
 * values, messages and offsets. `string_literal_is_raw` tells where the value is: in a view of the
 * source text when nothing had to be decoded, otherwise in UTF-16. Simple tables go through
 * runStringCases, which looks at the first token only, while tests about later tokens drive the
 * lexer themselves. In a template the caller must ask for a rescan at the `}` that closes a
 * substitution, because next() alone does not resume the template text.
 */
#include <gtest/gtest.h>

#include "lex_helpers.h"

namespace qir::js_lexer {
namespace {

struct StringCase {
  std::string_view src;
  std::string_view value;    // the decoded value in UTF-8 (when no error)
  bool raw;                  // whether the raw text is the value
  std::string_view messages = "";
};

// Lexer::init already reads the first token, so the literal must open the source. Messages are
// compared first, as they exist even when init fails.
void runStringCases(std::initializer_list<StringCase> cases, JSONOptions json = {}) {
  for (const auto& c : cases) {
    test::LexFixture f(c.src);
    auto lex = Lexer::init(f.log, f.source, f.arena, json);
    EXPECT_EQ(test::messages(f.log), c.messages) << c.src;
    // An expected error that made init fail leaves no lexer to inspect, so the value of such a
    // case is not looked at.
    if (!c.messages.empty() && f.log.errors > 0 && !lex.ok()) continue;
    ASSERT_TRUE(lex.ok()) << c.src;
    EXPECT_EQ(lex->string_literal_is_raw, c.raw) << c.src;
    std::string value = lex->string_literal_is_raw ? std::string(lex->string_literal_raw)
                                                   : test::utf8(lex->string_literal_utf16);
    EXPECT_EQ(value, c.value) << c.src;
    // This accessor has to give the same UTF-8 whichever of the two forms holds the value.
    EXPECT_EQ(std::string(lex->stringLiteralUTF8()), c.value) << c.src;
  }
}

// Two surrogate escapes join into one character: D83D and DE00 give 0x10000 + 0x3D * 0x400 + 0x200
// = 0x1F600. A backslash before a line break removes both, and `\r\n` counts as one break.
// Non-ASCII text is decoded even without escapes, hence `false` there, and a malformed byte
// becomes U+FFFD.
TEST(Strings, EscapeForms) {
  runStringCases({
      {"'abc'", "abc", true},
      {"\"it's\"", "it's", true},
      {"''", "", true},
      {"'\\b\\f\\n\\r\\t\\v'", "\b\f\n\r\t\v", false},
      {"'\\'\\\"\\\\\\`'", "'\"\\`", false},
      {"'\\x41\\x7a'", "Az", false},
      {"'\\u0041\\u00e9'", "A\xC3\xA9", false},
      {"'\\u{1F600}'", "\xF0\x9F\x98\x80", false},
      {"'\\u{00000041}'", "A", false},
      {"'\\uD83D\\uDE00'", "\xF0\x9F\x98\x80", false},
      {"'\\0'", std::string_view("\0", 1), false},
      {"'a\\0b'", std::string_view("a\0b", 3), false},
      {"'\\q\\$'", "q$", false},
      {"'a\\\nb'", "ab", false},
      {"'a\\\r\nb'", "ab", false},
      {"'a\\\rb'", "ab", false},
      {"'a\\\xE2\x80\xA8" "b'", "ab", false},
      {"'\xC3\xA9\xF0\x9F\x98\x80'", "\xC3\xA9\xF0\x9F\x98\x80", false},
      {"'a\xE2\x80\xA8" "b'", "a\xE2\x80\xA8" "b", false},
      {"'\xFF'", "\xEF\xBF\xBD", false},
      {"'\\\xC3\xA9'", "\xC3\xA9", false},
  });
}

TEST(Strings, LegacyOctalEscapes) {
  // Decoded in strings; the parser decides whether the code is strict, at
  // the offset the lexer gives.
  struct Case {
    std::string_view src;
    std::string_view value;
    // Offset of the first legacy escape in the source, or -1 when there is none.
    int32_t at;
  };
  // An octal escape stops before it would pass 255: `\377` is 255, but `\400` is read as `\40`, a
  // space, followed by the digit 0. A lone `\0` is not a legacy escape, so in `'\0\7'` the offset
  // is 3, that of `\7`. Followed by a digit it is one, as in `'\08'`.
  for (const Case& c : std::initializer_list<Case>{
           {"'\\1'", "\x01", 1},
           {"'ab\\033[0m'", "ab\x1B[0m", 3},
           {"'\\377\\400'", "\xC3\xBF" " 0", 1},
           {"'\\08'", std::string_view("\0" "8", 2), 1},
           {"'\\8\\9'", "89", 1},
           {"'\\0\\7'", std::string_view("\0\x07", 2), 3},
           {"'\\0'", std::string_view("\0", 1), -1},
       }) {
    test::LexFixture f(c.src);
    auto lex = Lexer::init(f.log, f.source, f.arena);
    ASSERT_TRUE(lex.ok()) << c.src;
    EXPECT_EQ(test::messages(f.log), "") << c.src;
    EXPECT_EQ(std::string(lex->stringLiteralUTF8()), c.value) << c.src;
    EXPECT_EQ(lex->legacy_octal_escape_loc, c.at) << c.src;
  }
  // Templates and JSON never have them.
  for (std::string_view src : {"`\\1`", "`\\01`", "`a\\8`"}) {
    test::LexFixture f(src);
    auto lex = Lexer::init(f.log, f.source, f.arena);
    EXPECT_EQ(test::messages(f.log), "error Invalid escape sequence @0+0") << src;
  }
  // The message names JSON and, like the one for templates, points at the start of the literal
  // instead of the escape.
  runStringCases({{"\"\\1\"", "", false, "error JSON does not support this escape sequence @0+0"}},
                 JSONOptions{.is_json = true});
}

TEST(Strings, EscapeErrors) {
  // Each of these makes init fail, and the message sits at the opening quote with length 0,
  // wherever the fault is. An escaped quote or line end cannot save a literal that runs out of
  // text.
  runStringCases({
      {"'\\x4g'", "", false, "error Invalid escape sequence @0+0"},
      {"'\\x4'", "", false, "error Invalid escape sequence @0+0"},
      {"'\\u{}'", "", false, "error Invalid escape sequence @0+0"},
      {"'\\u{12x}'", "", false, "error Invalid escape sequence @0+0"},
      {"'\\u12'", "", false, "error Invalid escape sequence @0+0"},
      {"'\\u12G4'", "", false, "error Invalid escape sequence @0+0"},
      {"'abc", "", false, "error Unterminated string literal @0+0"},
      {"'abc\n'", "", false, "error Unterminated string literal @0+0"},
      {"'abc\r\n'", "", false, "error Unterminated string literal @0+0"},
      {"'abc\\", "", false, "error Unterminated string literal @0+0"},
  });
  // Out of range braced escapes record a message over the escape; the value
  // keeps what came before it.
  test::LexFixture f("'ab\\u{110000}cd'");
  auto lex = Lexer::init(f.log, f.source, f.arena);
  ASSERT_TRUE(lex.ok());
  EXPECT_EQ(test::messages(f.log), "error Unicode escape sequence is out of range @3+10");
  EXPECT_EQ(test::utf8(lex->string_literal_utf16), "ab");
}

TEST(Strings, Templates) {
  struct Case {
    std::string_view src;
    std::vector<std::string_view> parts;  // "token:value" per template token
  };
  // Line ends in template text are normalised: `\r\n` and a lone `\r` both become `\n`. Empty
  // parts still produce their tokens, as in `${x}` alone, which gives an empty head and an empty
  // tail.
  const Case cases[] = {
      {"`abc`", {"no_substitution_template_literal:abc"}},
      {"`a${x}b${y}c`", {"template_head:a", "template_middle:b", "template_tail:c"}},
      {"`${x}`", {"template_head:", "template_tail:"}},
      {"`$`", {"no_substitution_template_literal:$"}},
      {"`a\r\nb\rc`", {"no_substitution_template_literal:a\nb\nc"}},
      {"`\\u0041\\`\\${`", {"no_substitution_template_literal:A`${"}},
      {"`line1\nline2`", {"no_substitution_template_literal:line1\nline2"}},
  };
  for (const auto& c : cases) {
    test::LexFixture f(c.src);
    auto lex = Lexer::init(f.log, f.source, f.arena);
    ASSERT_TRUE(lex.ok()) << c.src;
    std::vector<std::string> got;
    // The guard ends the loop after 100 tokens if the end of the file is never reached.
    for (int guard = 0; lex->token != T::t_end_of_file && guard < 100; guard++) {
      // No case has braces of its own inside a substitution, so each `}` here must resume the
      // template. The rescan replaces the current token with a middle or a tail, which the next
      // test then records.
      if (lex->token == T::t_close_brace) {
        ASSERT_TRUE(lex->rescanTemplateContinuation().ok()) << c.src;
      }
      // The range test relies on head, middle and tail having consecutive values. The template
      // without substitutions lies outside that range and needs its own comparison.
      if ((lex->token >= T::t_template_head && lex->token <= T::t_template_tail) ||
          lex->token == T::t_no_substitution_template_literal) {
        std::string v = lex->string_literal_is_raw ? std::string(lex->string_literal_raw)
                                                   : test::utf8(lex->string_literal_utf16);
        got.push_back(test::tokenName(lex->token) + ":" + v);
      }
      ASSERT_TRUE(lex->next().ok()) << c.src;
    }
    EXPECT_EQ(got, std::vector<std::string>(c.parts.begin(), c.parts.end())) << c.src;
    EXPECT_EQ(f.log.errors, 0u);
  }
  EXPECT_EQ(test::tokens("`abc"), "!SyntaxError");
  // A substitution that is still open at the end of the file is no error to the lexer.
  EXPECT_EQ(test::tokens("`a${"), "template_head:`a${ end_of_file");
}

TEST(Strings, RawTextOfTemplateParts) {
  test::LexFixture f("`a${x}b\\n`");
  auto lex = Lexer::init(f.log, f.source, f.arena);
  ASSERT_TRUE(lex.ok());
  EXPECT_EQ(lex->string_literal_raw, "a");
  EXPECT_EQ(lex->raw(), "`a${");
  // The first next() moves to `x`, the second to the `}` that the rescan needs as its current
  // token.
  ASSERT_TRUE(lex->next().ok());
  ASSERT_TRUE(lex->next().ok());
  ASSERT_TRUE(lex->rescanTemplateContinuation().ok());
  EXPECT_EQ(lex->token, T::t_template_tail);
  // raw() covers the delimiters too, while string_literal_raw is only the text between them and
  // keeps its escapes undecoded.
  EXPECT_EQ(lex->raw(), "}b\\n`");
  EXPECT_EQ(lex->string_literal_raw, "b\\n");
  EXPECT_EQ(test::utf8(lex->string_literal_utf16), "b\n");
}

TEST(Strings, JSONModeValues) {
  JSONOptions strict{false, false, true};
  runStringCases(
      {
          {"\"abc\"", "abc", true},
          {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t", false},
          {"\"\\u00e9\\ud83d\\ude00\"", "\xC3\xA9\xF0\x9F\x98\x80", false},
      },
      strict);
}

// The pointer comparison proves that a plain string is a view into the source, one byte past its
// opening quote, so it is valid only as long as the source text is.
TEST(Strings, StringPayloadViewsWithoutCopy) {
  test::LexFixture f("'plain' 'esc\\n'");
  auto lex = Lexer::init(f.log, f.source, f.arena);
  ASSERT_TRUE(lex.ok());
  EXPECT_TRUE(lex->string_literal_is_raw);
  EXPECT_EQ(lex->string_literal_raw.data(), f.source.contents.data() + 1);
  ASSERT_TRUE(lex->next().ok());
  EXPECT_FALSE(lex->string_literal_is_raw);
  std::u16string_view b = lex->string_literal_utf16;
  EXPECT_EQ(test::utf8(b), "esc\n");
  // The decoded text stays valid after later tokens.
  ASSERT_TRUE(lex->next().ok());
  EXPECT_EQ(test::utf8(b), "esc\n");
}

}  // namespace
}  // namespace qir::js_lexer
