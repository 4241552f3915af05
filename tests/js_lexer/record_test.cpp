// The lexer record's own behaviour: creation, peeking, message
// suppression and what the parser reads straight from the record.

#include <gtest/gtest.h>

#include "lex_helpers.h"

namespace qir::js_lexer {
namespace {

TEST(Record, HashbangPeekAndRanges) {
  test::LexFixture f("#!/bin/node x\r\nab\xC2\xB1" "c + d");
  auto lex = Lexer::init(f.log, f.source, f.arena);
  ASSERT_TRUE(lex.ok());
  EXPECT_EQ(lex->token, T::t_hashbang);
  EXPECT_EQ(lex->identifier, "#!/bin/node x");
  ASSERT_TRUE(lex->next().ok());
  EXPECT_EQ(lex->identifier, "ab");
  EXPECT_EQ(lex->range().loc.start, 15);
  EXPECT_EQ(lex->range().len, 2);
  EXPECT_EQ(lex->code_point, 0xB1);
  // The two code points after the current one, state unchanged.
  EXPECT_EQ(lex->peek(), "c ");
  EXPECT_EQ(lex->code_point, 0xB1);
  EXPECT_EQ(lex->end, 17u);
}

TEST(Record, MessageSuppression) {
  {
    // A warning is dropped by a log at level err; scanning goes on.
    test::LexFixture f("--> x\ny");
    f.log.level = logger::LogLevel::err;
    auto lex = Lexer::init(f.log, f.source, f.arena);
    ASSERT_TRUE(lex.ok());
    EXPECT_EQ(lex->raw(), "y");
    EXPECT_EQ(f.log.msgs.size(), 0u);
    EXPECT_EQ(f.log.warnings, 0u);
  }
  {
    // With the log off nothing is recorded, but the error code still comes.
    test::LexFixture f("a 1_");
    auto lex = Lexer::init(f.log, f.source, f.arena);
    ASSERT_TRUE(lex.ok());
    lex->log_disabled = true;
    EXPECT_EQ(lex->next().error(), Error::SyntaxError);
    EXPECT_EQ(f.log.msgs.size(), 0u);
    EXPECT_EQ(f.log.errors, 0u);
  }
  {
    // One message per offset.
    test::LexFixture f("x");
    auto lex = Lexer::init(f.log, f.source, f.arena);
    ASSERT_TRUE(lex.ok());
    lex->addError(0, "first");
    lex->addError(0, "second");
    lex->addError(1, "third");
    EXPECT_EQ(test::messages(f.log), "error first @0+0\nerror third @1+0");
  }
}

TEST(Record, InitReportsTheFirstTokensError) {
  test::LexFixture f("'unterminated");
  auto lex = Lexer::init(f.log, f.source, f.arena);
  ASSERT_FALSE(lex.ok());
  EXPECT_EQ(lex.error(), Error::SyntaxError);
  EXPECT_EQ(test::messages(f.log), "error Unterminated string literal @0+0");
}

TEST(Record, GreaterThanInsideJSXReadsTagTokens) {
  // After `>` closes a tag the next token is read in tag mode when asked.
  test::LexFixture f("> a-b");
  auto lex = Lexer::initWithoutReading(f.log, f.source, f.arena);
  lex.step();
  ASSERT_TRUE(lex.nextInsideJSXElement().ok());
  ASSERT_EQ(lex.token, T::t_greater_than);
  ASSERT_TRUE(lex.expectGreaterThan(true).ok());
  EXPECT_EQ(lex.token, T::t_identifier);
  EXPECT_EQ(lex.identifier, "a-b");
}

TEST(Record, MessagesOutliveTheArena) {
  // Message texts belong to the log, not to the lexer's arena.
  logger::Log log;
  std::string text = "x = 0b2";
  auto source = logger::Source::initPathString("t.js", text);
  {
    js_ast::Arena arena;
    auto lex = Lexer::init(log, source, arena);
    ASSERT_TRUE(lex.ok());
    ASSERT_TRUE(lex->next().ok());
    lex->expected(T::t_semicolon).ok();
    EXPECT_EQ(lex->next().error(), Error::SyntaxError);
  }
  EXPECT_EQ(test::messages(log), "error Expected \";\" but found = @2+1\nerror Invalid digit in a number @4+0");
}

}  // namespace
}  // namespace qir::js_lexer
