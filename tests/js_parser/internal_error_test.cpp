// The parser's internal-error stop: a broken invariant prints the log and
// ends the process.

#include <gtest/gtest.h>

#include "js_parser/instances.h"
#include "parse_helpers.h"

namespace qir::js_parser::test {
namespace {

TEST(ParserInternalErrors, PoppingTheModuleScopeStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::string text = "let a = 1;";
        logger::Source source = logger::Source::initPathString("/p/a.js", text);
        logger::Log log;
        js_ast::Arena arena;
        auto lexer = js_lexer::Lexer::init(log, source, arena);
        FeatureParser<kJs> p(optionsFor(Lang::js), *lexer, log, source, nullptr, arena);
        p.popScope();
      },
      "Internal error: attempted to call popScope\\(\\) on the topmost scope");
}

}  // namespace
}  // namespace qir::js_parser::test
