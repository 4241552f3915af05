/*
 * Checks how the lexer answers when the current token is not the one a parser wants. With logging
 * on, a failed expectation mostly records one message and still returns ok, so parsing can go on;
 * with log_disabled set it returns Error::Backtrack and records nothing. The cases also cover
 * splitting tokens such as >>= for type arguments, rescanning a template after its expression, and
 * saving the lexer by copying it. Each case builds a LexFixture, and Lexer::init has already read
 * the first token when a check begins.
 */
#include <gtest/gtest.h>

#include "lex_helpers.h"

namespace qir::js_lexer {
namespace {

// A semicolon is consumed; a line break, a closing brace or the end of the text stands in for one
// and consumes nothing. Otherwise a message is recorded and the offending token is skipped: in "a
// b c" the rule runs at b, reports it at offset 2 and leaves c current. The call still returns ok.
TEST(Expect, SemicolonRule) {
  struct Case {
    std::string_view src;  // the statement ends after the first token
    std::string_view after;  // the token current after the rule, as "name:raw"
    std::string_view messages;
  };
  const Case cases[] = {
      {"a; b", "identifier:b", ""},
      {"a\nb", "identifier:b", ""},
      {"a }", "close_brace:}", ""},
      {"a", "end_of_file", ""},
      {"a b c", "identifier:c", "error Expected \";\" but found b @2+1"},
      {"a ) c", "identifier:c", "error Expected \";\" but found ) @2+1"},
  };
  for (const auto& c : cases) {
    test::LexFixture f(c.src);
    auto lex = Lexer::init(f.log, f.source, f.arena);
    ASSERT_TRUE(lex.ok());
    ASSERT_TRUE(lex->next().ok());
    ASSERT_TRUE(lex->expectOrInsertSemicolon().ok()) << c.src;
    std::string after = test::tokenName(lex->token);
    // The end of the text has no characters to show, so its expected value is the bare name.
    if (lex->token != T::t_end_of_file) after += ":" + std::string(lex->raw());
    EXPECT_EQ(after, c.after) << c.src;
    EXPECT_EQ(test::messages(f.log), c.messages) << c.src;
  }
}

// Punctuators are named in quotes and token classes such as identifier without them. The range
// covers the token found, so it has length 0 at the end of the text.
TEST(Expect, ExpectedMessages) {
  struct Case {
    std::string_view src;
    T expected;
    std::string_view messages;
  };
  const Case cases[] = {
      {"x", T::t_colon, "error Expected \":\" but found x @0+1"},
      {"", T::t_close_paren, "error Expected \")\" but found end of file @0+0"},
      {"123", T::t_identifier, "error Expected identifier but found 123 @0+3"},
      {"if", T::t_open_brace, "error Expected \"{\" but found if @0+2"},
  };
  for (const auto& c : cases) {
    test::LexFixture f(c.src);
    auto lex = Lexer::init(f.log, f.source, f.arena);
    ASSERT_TRUE(lex.ok());
    ASSERT_TRUE(lex->expect(c.expected).ok());
    EXPECT_EQ(test::messages(f.log), c.messages) << c.src;
  }
  // Two failed expectations at one token record one message.
  test::LexFixture f("x");
  auto lex = Lexer::init(f.log, f.source, f.arena);
  ASSERT_TRUE(lex.ok());
  ASSERT_TRUE(lex->expected(T::t_colon).ok());
  ASSERT_TRUE(lex->expected(T::t_comma).ok());
  // unexpected() obeys the same limit as expected(): at a token that already has a message it
  // stays silent.
  lex->unexpected();
  EXPECT_EQ(f.log.msgs.size(), 1u);
  EXPECT_EQ(f.log.errors, 1u);
}

// The first message at a token wins, whichever method wrote it. Here unexpected() comes first, so
// expectedString() at the same ~ adds nothing; at a token without a message it does report. Its
// argument goes into the message as given, so the caller supplies the quotes around the word.
TEST(Expect, Unexpected) {
  test::LexFixture f("a ~");
  auto lex = Lexer::init(f.log, f.source, f.arena);
  ASSERT_TRUE(lex.ok());
  ASSERT_TRUE(lex->next().ok());
  lex->unexpected();
  lex->expectedString("\"of\"");
  EXPECT_EQ(test::messages(f.log), "error Unexpected ~ @2+1");
  test::LexFixture g("a b");
  auto lex2 = Lexer::init(g.log, g.source, g.arena);
  ASSERT_TRUE(lex2.ok());
  lex2->expectedString("\"of\"");
  EXPECT_EQ(test::messages(g.log), "error Expected \"of\" but found a @0+1");
}

// The flag turns the ok of a failed expectation into an error, so a caller that speculates has to
// look at the result. The second check stands on b, which follows a on the same line: with logging
// on it would be reported and skipped.
TEST(Expect, SpeculativeParsingBacktracks) {
  test::LexFixture f("a b");
  auto lex = Lexer::init(f.log, f.source, f.arena);
  ASSERT_TRUE(lex.ok());
  lex->log_disabled = true;
  auto r = lex->expect(T::t_colon);
  EXPECT_EQ(r.error(), Error::Backtrack);
  EXPECT_EQ(lex->raw(), "a");  // nothing consumed
  ASSERT_TRUE(lex->next().ok());
  EXPECT_EQ(lex->expectOrInsertSemicolon().error(), Error::Backtrack);
  EXPECT_EQ(f.log.msgs.size(), 0u);
  EXPECT_EQ(f.log.errors, 0u);
}

// The word is matched as written in the source: an escaped spelling decodes to the same text but
// doesn't count, nor does a string with that content. Unlike expect(), a mismatch returns
// Error::UnexpectedSyntax even though logging is on, and its message has a position but length 0.
TEST(Expect, ContextualKeywords) {
  struct Case {
    std::string_view src;
    std::string_view word;
    bool ok;
    std::string_view messages;
  };
  const Case cases[] = {
      {"as x", "as", true, ""},
      {"\\u0061s x", "as", false, "error Expected \"as\" but found \"\\u0061s\" @0+0"},
      {"from", "as", false, "error Expected \"as\" but found \"from\" @0+0"},
      {"'as'", "as", false, "error Expected \"as\" but found \"'as'\" @0+0"},
  };
  for (const auto& c : cases) {
    test::LexFixture f(c.src);
    auto lex = Lexer::init(f.log, f.source, f.arena);
    ASSERT_TRUE(lex.ok());
    // Asked before expectContextualKeyword(), while the first token is surely still current.
    EXPECT_EQ(lex->isContextualKeyword(c.word), c.ok) << c.src;
    auto r = lex->expectContextualKeyword(c.word);
    EXPECT_EQ(r.ok(), c.ok) << c.src;
    if (!c.ok) {
      EXPECT_EQ(r.error(), Error::UnexpectedSyntax);
    }
    EXPECT_EQ(test::messages(f.log), c.messages) << c.src;
  }
}

// Type arguments may close in the middle of a longer operator. The call removes one character from
// the front and makes the rest the current token: >>>= becomes >>=, and raw() shrinks with it.
// When nothing is left, as with a lone >, it moves on to the next token, here x.
TEST(Expect, SplittingAngleBrackets) {
  struct Case {
    std::string_view src;
    bool greater;  // expectGreaterThan, else expectLessThan
    std::string_view after;  // "name:raw" of the token left
  };
  const Case cases[] = {
      {">>= x", true, "greater_than_equals:>="},
      {">= x", true, "equals:="},
      {">=> x", true, "equals_greater_than:=>"},
      {">== x", true, "equals_equals:=="},
      {">=== x", true, "equals_equals_equals:==="},
      {">> x", true, "greater_than:>"},
      {">>> x", true, "greater_than_greater_than:>>"},
      {">>>= x", true, "greater_than_greater_than_equals:>>="},
      {"> x", true, "identifier:x"},
      {"<< x", false, "less_than:<"},
      {"<= x", false, "equals:="},
      {"<<= x", false, "less_than_equals:<="},
      {"< x", false, "identifier:x"},
  };
  for (const auto& c : cases) {
    test::LexFixture f(c.src);
    auto lex = Lexer::init(f.log, f.source, f.arena);
    ASSERT_TRUE(lex.ok());
    ASSERT_TRUE((c.greater ? lex->expectGreaterThan() : lex->expectLessThan()).ok()) << c.src;
    EXPECT_EQ(test::tokenName(lex->token) + ":" + std::string(lex->raw()), c.after) << c.src;
  }
  // Array<Array<number>>= x: the inner close turns >>= into >=, the outer into =.
  test::LexFixture f(">>= x");
  auto lex = Lexer::init(f.log, f.source, f.arena);
  ASSERT_TRUE(lex.ok());
  ASSERT_TRUE(lex->expectGreaterThan().ok());
  ASSERT_TRUE(lex->expectGreaterThan().ok());
  EXPECT_EQ(lex->token, T::t_equals);
  // Shows that splitting twice leaves the reading position intact: the token after the remaining =
  // is x, with no character read twice or lost.
  ASSERT_TRUE(lex->next().ok());
  EXPECT_EQ(lex->raw(), "x");
  // Anything else is the expectation message, nothing consumed.
  test::LexFixture g("x");
  auto lex2 = Lexer::init(g.log, g.source, g.arena);
  ASSERT_TRUE(lex2.ok());
  // Returns ok with a message and stays on x, whereas the semicolon rule skips the token it
  // reports.
  ASSERT_TRUE(lex2->expectGreaterThan().ok());
  EXPECT_EQ(test::messages(g.log), "error Expected \">\" but found x @0+1");
  EXPECT_EQ(lex2->raw(), "x");
}

// A template goes on from the closing brace of its expression, so that brace must be the current
// token when the rescan is asked for. Here the two next() calls pass x and stop at y, at offset 6.
TEST(Expect, TemplateContinuationNeedsABrace) {
  test::LexFixture f("`a${x y}b`");
  auto lex = Lexer::init(f.log, f.source, f.arena);
  ASSERT_TRUE(lex.ok());
  ASSERT_TRUE(lex->next().ok());
  ASSERT_TRUE(lex->next().ok());
  EXPECT_EQ(lex->raw(), "y");
  ASSERT_TRUE(lex->rescanTemplateContinuation().ok());
  EXPECT_EQ(test::messages(f.log), "error Expected \"}\" but found y @6+1");
  // While speculating, the same situation backtracks without a message.
  test::LexFixture g("`a${x y}b`");
  auto lex2 = Lexer::init(g.log, g.source, g.arena);
  ASSERT_TRUE(lex2.ok());
  ASSERT_TRUE(lex2->next().ok());
  ASSERT_TRUE(lex2->next().ok());
  // Set only after the tokens are read, so the rescan is the one call that runs while speculating.
  lex2->log_disabled = true;
  EXPECT_EQ(lex2->rescanTemplateContinuation().error(), Error::Backtrack);
  EXPECT_EQ(g.log.msgs.size(), 0u);
}

TEST(Expect, CopyAndRestore) {
  // A saved copy restores every position, value and kept comment, and the
  // decoded strings it views stay valid.
  test::LexFixture f("'\\u0041' /*! one */ x /*! two */ 'b\\n' y");
  auto lex = Lexer::init(f.log, f.source, f.arena);
  ASSERT_TRUE(lex.ok());
  // Taken at the first string, before the comments behind it have been read; hence the count of 0
  // after the restore.
  Lexer saved = *lex;
  ASSERT_TRUE(lex->next().ok());
  ASSERT_TRUE(lex->next().ok());
  EXPECT_EQ(lex->keptComments().size(), 2u);
  EXPECT_EQ(test::utf8(lex->string_literal_utf16), "b\n");
  // Moves on to y, so that the current token no longer has the second string's value when the copy
  // is put back.
  ASSERT_TRUE(lex->next().ok());
  *lex = saved;
  EXPECT_EQ(lex->token, T::t_string_literal);
  EXPECT_EQ(test::utf8(lex->string_literal_utf16), "A");
  EXPECT_EQ(lex->keptComments().size(), 0u);
  // Reading the same stretch again must find each comment once more without duplicates: one kept
  // comment at x, two at the second string.
  ASSERT_TRUE(lex->next().ok());
  EXPECT_EQ(lex->raw(), "x");
  ASSERT_EQ(lex->keptComments().size(), 1u);
  EXPECT_EQ(lex->keptComments()[0].text, "/*! one */");
  ASSERT_TRUE(lex->next().ok());
  ASSERT_EQ(lex->keptComments().size(), 2u);
  EXPECT_EQ(lex->keptComments()[1].text, "/*! two */");
  EXPECT_EQ(test::utf8(lex->string_literal_utf16), "b\n");
  // A member such as std::vector or std::string would stop the build here, so growing data has to
  // be kept where a plain copy of the lexer can refer to it.
  static_assert(std::is_trivially_copyable_v<Lexer>, "saving the lexer must be a plain copy");
}

}  // namespace
}  // namespace qir::js_lexer
