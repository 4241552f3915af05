/*
 * Checks how source text is split into tokens, and what the lexer notes on the way: messages, line
 * breaks and kept comments. Most tables compare one line of text per source, built by the `tokens`
 * helper, while the others step a lexer by hand to read its fields after each token. Lexer::init
 * reads the first token at once, so settings that affect leading comments must be made on a lexer
 * from initWithoutReading, before step() and next(). Regular expressions are scanned only on
 * request, when the current token is `/` or `/=`.
 */
#include <gtest/gtest.h>

#include "lex_helpers.h"

namespace qir::js_lexer {
namespace {

using test::tokens;

struct TokenCase {
  std::string_view src;
  // One `name:text` entry per token, separated by spaces, with the end of the file written without
  // text. `!SyntaxError` means that the lexer returned an error, whereas `syntax_error:` is a
  // token for a character that fits nowhere. Both end the list.
  std::string_view expected;
  std::string_view messages = "";
};

// An empty `messages` is a check as well: such a source must not leave any warning or error in the
// log.
void runTokenCases(std::initializer_list<TokenCase> cases, JSONOptions json = {}) {
  for (const auto& c : cases) {
    std::string msgs;
    EXPECT_EQ(tokens(c.src, json, &msgs), c.expected) << "source: " << c.src;
    EXPECT_EQ(msgs, c.messages) << "source: " << c.src;
  }
}

// The longest operator wins, so `>>>=` is one token. Context decides two cases: `?.` before a
// digit is a `?` and a number, as in `a?.5:b`, and `-->` after other code on its line is `--` and
// `>`. Two dots never combine, so `.. .` gives three separate ones.
TEST(Tokens, Punctuators) {
  runTokenCases({
      {"", "end_of_file"},
      {"a?.5:b", "identifier:a question:? numeric_literal:.5 colon:: identifier:b end_of_file"},
      {"a?.b", "identifier:a question_dot:?. identifier:b end_of_file"},
      {"a??b?\?=c", "identifier:a question_question:?? identifier:b question_question_equals:?\?= identifier:c end_of_file"},
      {"x-->0", "identifier:x minus_minus:-- greater_than:> numeric_literal:0 end_of_file"},
      {">>>= >>> >>= >> >= >", "greater_than_greater_than_greater_than_equals:>>>= greater_than_greater_than_greater_than:>>> "
                                "greater_than_greater_than_equals:>>= greater_than_greater_than:>> greater_than_equals:>= "
                                "greater_than:> end_of_file"},
      {"<<= << <= <", "less_than_less_than_equals:<<= less_than_less_than:<< less_than_equals:<= less_than:< end_of_file"},
      {"=> === == =", "equals_greater_than:=> equals_equals_equals:=== equals_equals:== equals:= end_of_file"},
      {"!== != !", "exclamation_equals_equals:!== exclamation_equals:!= exclamation:! end_of_file"},
      {"&&= && &= &", "ampersand_ampersand_equals:&&= ampersand_ampersand:&& ampersand_equals:&= ampersand:& end_of_file"},
      {"||= || |= |", "bar_bar_equals:||= bar_bar:|| bar_equals:|= bar:| end_of_file"},
      {"**= ** *= *", "asterisk_asterisk_equals:**= asterisk_asterisk:** asterisk_equals:*= asterisk:* end_of_file"},
      {"%= % ^= ^ ~", "percent_equals:%= percent:% caret_equals:^= caret:^ tilde:~ end_of_file"},
      {"++ += + -- -= -", "plus_plus:++ plus_equals:+= plus:+ minus_minus:-- minus_equals:-= minus:- end_of_file"},
      {"()[]{},:;@", "open_paren:( close_paren:) open_bracket:[ close_bracket:] open_brace:{ close_brace:} comma:, "
                     "colon:: semicolon:; at:@ end_of_file"},
      {"... .. .", "dot_dot_dot:... dot:. dot:. dot:. end_of_file"},
      {"a /= b / c", "identifier:a slash_equals:/= identifier:b slash:/ identifier:c end_of_file"},
      {"<!x", "less_than:< exclamation:! identifier:x end_of_file"},
  });
}

TEST(Tokens, IdentifiersKeywordsAndOddCharacters) {
  // `#!` opens a hashbang comment only at offset 0; on a later line it is a `#` without a name.
  // The joiner U+200D may continue an identifier, but `±` may not. A name glued to a number is
  // reported at the number's start, not at the name.
  runTokenCases({
      {"if else Let $_a1 _", "if:if else:else identifier:Let identifier:$_a1 identifier:_ end_of_file"},
      {"caf\xC3\xA9", "identifier:caf\xC3\xA9 end_of_file"},
      {"\xCF\x80 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "identifier:\xCF\x80 identifier:\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E end_of_file"},
      {"#\xC3\xBC\xC3\xBC", "private_identifier:#\xC3\xBC\xC3\xBC end_of_file"},
      {"a\xC2\xB1", "identifier:a syntax_error:\xC2\xB1"},
      {"3\xCF\x80", "!SyntaxError", "error A number cannot be followed directly by a name @0+0"},
      {"a\xE2\x80\x8D" "b", "identifier:a\xE2\x80\x8D" "b end_of_file"},
      {"#!/usr/bin/env node\nx", "hashbang:#!/usr/bin/env node identifier:x end_of_file"},
      {"x\n#!/usr/bin/env node", "identifier:x !SyntaxError", "error Expected a name after \"#\" @2+0"},
      {"#priv #$x", "private_identifier:#priv private_identifier:#$x end_of_file"},
      {"#1", "!SyntaxError", "error Expected a name after \"#\" @0+0"},
      {"a\x01" "b", "identifier:a syntax_error:\x01"},
      // Non-ASCII white space and line separators are skipped.
      {"a\xC2\xA0\xE2\x80\xA8\xEF\xBB\xBF" "b", "identifier:a identifier:b end_of_file"},
      // A malformed byte reads as U+FFFD and the rest of the file is kept.
      {"a \x80 b", "identifier:a syntax_error:\x80"},
      {"\"\x80\" b", "string_literal:\"\x80\" identifier:b end_of_file"},
  });
}

TEST(Tokens, NewlineFlagAndCount) {
  struct Case {
    std::string_view src;
    // One flag for each token, the end of the file included. The first token counts as following a
    // line break even when the text has none.
    std::vector<bool> newlineBefore;
    // Counts `\n` only. `\r\n` therefore adds one, and U+2028 adds none although it does set the
    // flag.
    uint64_t newlines;
  };
  // The last case separates flag and count: the breaks inside the template and the string add to
  // the count, but the tokens after them stay unflagged because no break lies between tokens.
  const Case cases[] = {
      {"", {true}, 0},
      {"a b", {true, false, false}, 0},
      {"a\nb", {true, true, false}, 1},
      {"a\r\nb", {true, true, false}, 1},
      {"a /* \n */ b", {true, true, false}, 1},
      {"a // x\n b", {true, true, false}, 1},
      {"a \xE2\x80\xA8 b", {true, true, false}, 0},
      {"`a\nb` '\\\n' c\n", {true, false, false, true}, 3},
  };
  for (const auto& c : cases) {
    test::LexFixture f(c.src);
    auto lex = Lexer::init(f.log, f.source, f.arena);
    ASSERT_TRUE(lex.ok()) << c.src;
    std::vector<bool> flags;
    for (;;) {
      // Recorded before the test for the end, so that the final token's flag is included.
      flags.push_back(lex->has_newline_before);
      if (lex->token == T::t_end_of_file) break;
      ASSERT_TRUE(lex->next().ok());
    }
    EXPECT_EQ(flags, c.newlineBefore) << c.src;
    EXPECT_EQ(lex->newline_count, c.newlines) << c.src;
  }
}

TEST(Tokens, LongBlockCommentsAtEveryAlignment) {
  // Block comments scanned many bytes at a time: line breaks, stray stars
  // and line separators at every offset around a 16-byte chunk, and the
  // closing star-slash split across chunks.
  struct Case {
    std::string body;  // between the comment's opening and closing
    bool newline;
    uint64_t newlines;
  };
  // A lone `\r` sets the flag without counting. U+2029 and the euro sign both begin with byte E2,
  // and only the first is a line separator, so the scanner must look at the bytes that follow.
  // Bodies ending in stars check that the closing is still found when its own star comes right
  // after others.
  const Case shapes[] = {
      {std::string(40, 'x'), false, 0},
      {std::string(17, 'x') + "\n" + std::string(20, 'x'), true, 1},
      {"\n * line one\n * line two\n * @param {Vector3} v\n ", true, 4},
      {std::string(15, 'x') + "\r" + std::string(15, 'x'), true, 0},
      {std::string(31, 'x') + "\r\n" + std::string(3, '*'), true, 1},
      {std::string(14, 'x') + "*" + std::string(14, 'x') + "*x*", false, 0},
      {std::string(16, 'x') + "\xE2\x80\xA9" + std::string(16, 'x'), true, 0},
      {std::string(16, 'x') + "\xE2\x82\xAC" + std::string(16, 'x'), false, 0},
      {std::string(16, '\n'), true, 16},
  };
  for (const Case& shape : shapes) {
    // The 17 leads move the comment on by one byte each time, so each shape meets all 16 positions
    // within a chunk and one repeat.
    for (size_t lead = 0; lead < 17; lead++) {
      std::string src = "a" + std::string(lead, ' ') + "/*" + shape.body + "*/ b";
      test::LexFixture f(src);
      auto lex = Lexer::init(f.log, f.source, f.arena);
      ASSERT_TRUE(lex.ok()) << src;
      // init has read `a`; this call has to skip the whole comment to reach `b`.
      ASSERT_TRUE(lex->next().ok()) << src;
      EXPECT_EQ(lex->token, T::t_identifier) << src;
      EXPECT_EQ(lex->identifier, "b") << src;
      EXPECT_EQ(lex->has_newline_before, shape.newline) << src;
      EXPECT_EQ(lex->newline_count, shape.newlines) << src;
      // Without its closing the comment is an error at the end of the file.
      std::string open = "a" + std::string(lead, ' ') + "/*" + shape.body;
      test::LexFixture g(open);
      auto unterminated = Lexer::init(g.log, g.source, g.arena);
      // The first token is fine, since the comment lies after it. The error comes only when next()
      // tries to skip it.
      ASSERT_TRUE(unterminated.ok()) << open;
      EXPECT_EQ(unterminated->next().error(), qir::Error::SyntaxError) << open;
    }
  }
}

TEST(Tokens, Comments) {
  runTokenCases({
      {"a /* x */ b // y", "identifier:a identifier:b end_of_file"},
      {"a /* x", "identifier:a !SyntaxError", "error Expected \"*/\" to terminate multi-line comment @6+0"},
      {"-->x\ny", "identifier:y end_of_file",
       "warn Treating \"-->\" as the start of a legacy HTML single-line comment @0+3"},
      {"a\n  --> c\nb", "identifier:a identifier:b end_of_file",
       "warn Treating \"-->\" as the start of a legacy HTML single-line comment @4+3"},
      {"a <!-- b", "identifier:a !SyntaxError",
       "error Unsupported syntax: Legacy HTML comments not implemented yet! @3+0"},
  });
}

TEST(Tokens, KeptComments) {
  struct Case {
    std::string_view src;
    // Keeps comments of any content; otherwise only legal ones are kept.
    bool keepAll;
    std::vector<std::string_view> kept;
  };
  // A comment is kept for a `!` right after its opening or for `@license` or `@preserve` anywhere
  // in it, even glued to a word as in `a@license`. The tag must be complete and in lower case:
  // `@licens`, `@lic` and `@LICENSE` do not count by themselves.
  const Case cases[] = {
      {"/*! legal */ a //! also\n/* plain */ // plain", false, {"/*! legal */", "//! also"}},
      {"/** @license MIT */ //@license x\n/* @preserve */", false,
       {"/** @license MIT */", "//@license x", "/* @preserve */"}},
      {"/* a */ // b", true, {"/* a */", "// b"}},
      {"/**/ //", false, {}},
      // Many at-signs before the tag, a tag as the last word, near misses.
      {"/** @param a @returns b @ @licens @preserv @preserve*/ /*@lic*/ //@@license",
       false, {"/** @param a @returns b @ @licens @preserv @preserve*/", "//@@license"}},
      {"/* a@license */ /* @LICENSE */ //@preserve", false, {"/* a@license */", "//@preserve"}},
  };
  for (const auto& c : cases) {
    test::LexFixture f(c.src);
    auto lex = Lexer::initWithoutReading(f.log, f.source, f.arena);
    // Set before any token is read, because a comment at the top of the source is passed while
    // looking for the first token.
    lex.keep_all_comments = c.keepAll;
    lex.step();
    ASSERT_TRUE(lex.next().ok());
    while (lex.token != T::t_end_of_file) ASSERT_TRUE(lex.next().ok());
    std::vector<std::string_view> kept;
    for (const auto& k : lex.keptComments()) {
      kept.push_back(k.text);
      // The stored location must point at the comment's own opening, and the text includes the
      // markers but not the line break that ends a `//` comment.
      EXPECT_EQ(c.src.substr(static_cast<size_t>(k.loc), k.text.size()), k.text);
    }
    EXPECT_EQ(kept, c.kept) << c.src;
  }
}

TEST(Tokens, JSONMode) {
  JSONOptions strict{false, false, true};
  JSONOptions lenient{true, true, true};
  runTokenCases(
      {
          {"{\"a\": 1} // x", "open_brace:{ string_literal:\"a\" colon:: numeric_literal:1 close_brace:} end_of_file",
           "error JSON does not support comments @9+4"},
          {"[/* c */ 1]", "open_bracket:[ end_of_file", "error JSON does not support comments @1+7"},
          {"\"a\tb\"", "!SyntaxError", "error JSON strings cannot hold control characters @0+0"},
          {"\"\\v\"", "!SyntaxError", "error JSON does not support this escape sequence @0+0"},
          {"\"\\t\\/\\\"\\\\\\u0041\"", "string_literal:\"\\t\\/\\\"\\\\\\u0041\" end_of_file"},
          {"\"\\x41\"", "!SyntaxError", "error JSON does not support this escape sequence @0+0"},
          {"\"\\u{41}\"", "!SyntaxError", "error JSON does not support this escape sequence @0+0"},
          {"\"\\'\"", "!SyntaxError", "error JSON does not support this escape sequence @0+0"},
          {"\"a\\\nb\"", "!SyntaxError", "error JSON does not support this escape sequence @0+0"},
          {"\"a\\\r\nb\"", "!SyntaxError", "error Unterminated string literal @0+0"},
          {"\"\\0\"", "!SyntaxError", "error JSON does not support this escape sequence @0+0"},
      },
      strict);
  // Lenient options skip comments silently. The comma before `}` is just a token at this level, so
  // accepting it is up to the parser.
  runTokenCases({{"{\"a\": 1, /* c */ } // x", "open_brace:{ string_literal:\"a\" colon:: numeric_literal:1 comma:, "
                                              "close_brace:} end_of_file"}},
                lenient);
  // A raw tab is ordinary text outside JSON.
  runTokenCases({{"\"a\tb\"", "string_literal:\"a\tb\" end_of_file"}});
}

TEST(Tokens, RegularExpressions) {
  struct Case {
    std::string_view src;
    std::string_view regexp;  // empty: an error
    std::string_view messages = "";
  };
  // A slash inside a class does not end the literal, so `/[a/` runs to the end of the text and is
  // unterminated, as is a pattern with a line break, escaped or not. The other faults concern a
  // literal that was found complete, and their offsets count from the start of the source.
  const Case cases[] = {
      {"/[/]/g;", "/[/]/g"},
      {"/a\\/b/gimsuy x", "/a\\/b/gimsuy"},
      {"/=a/ x", "/=a/"},
      {"/a/d", "/a/d"},
      {"/a/v", "/a/v"},
      {"/a/gg", "", "error Duplicate flag \"g\" in regular expression @4+0"},
      {"/a/x", "", "error Invalid regular expression flag \"x\" @3+0"},
      {"/a\n/", "", "error Unterminated regular expression @0+0"},
      {"/a\\\n/", "", "error Unterminated regular expression @0+0"},
      {"/[a/", "", "error Unterminated regular expression @0+0"},
      {"/+/", "", "error Nothing to repeat in regular expression @1+0"},
      {"/(/", "", "error Unterminated group in regular expression @1+0"},
      {"/[b-a]/", "", "error Range out of order in character class @2+0"},
      {"/a{2,1}/", "", "error Numbers out of order in {} quantifier in regular expression @2+0"},
      {"/a/uv", "", "error The regular expression flags \"u\" and \"v\" cannot be used together @3+0"},
      {"/\\u{1F600}/u", "/\\u{1F600}/u"},
  };
  for (const auto& c : cases) {
    test::LexFixture f(c.src);
    auto lex = Lexer::init(f.log, f.source, f.arena);
    ASSERT_TRUE(lex.ok()) << c.src;
    // scanRegExp starts from the current token. `/=a/` arrives as a `/=` token, and the scan must
    // still include the `=` in the pattern.
    ASSERT_TRUE(lex->token == T::t_slash || lex->token == T::t_slash_equals) << c.src;
    T before = lex->token;
    auto r = lex->scanRegExp();
    if (c.regexp.empty()) {
      EXPECT_EQ(r.error(), Error::SyntaxError) << c.src;
    } else {
      ASSERT_TRUE(r.ok()) << c.src;
      EXPECT_EQ(lex->raw(), c.regexp);
      // The token kind is not changed by the scan; only its extent grows to the whole literal with
      // its flags.
      EXPECT_EQ(lex->token, before);
      // The lexer must be left just behind the flags, able to read on.
      EXPECT_TRUE(lex->next().ok()) << c.src;
    }
    EXPECT_EQ(test::messages(f.log), c.messages) << c.src;
  }
}

}  // namespace
}  // namespace qir::js_lexer
