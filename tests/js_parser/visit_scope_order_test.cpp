// The visit pass replays the scope order the parse pass recorded; an order
// that does not match the tree is an internal error that stops the process.

#include <gtest/gtest.h>

#include "js_parser/instances.h"
#include "parse_helpers.h"

namespace qir::js_parser::test {
namespace {

enum class Damage { swap_first_two, drop_last, extra_entry };

void visitDamaged(const char* text, Damage damage) {
  std::string contents = text;
  logger::Source source = logger::Source::initPathString("/p/a.js", contents);
  logger::Log log;
  js_ast::Arena arena;
  auto lexer = js_lexer::Lexer::init(log, source, arena);
  FeatureParser<kJs> p(optionsFor(Lang::js), *lexer, log, source, nullptr, arena);
  auto stmts = p.parseAndPrepare();
  if (!stmts.ok()) return;
  auto& order = p.scope_order_to_visit;
  switch (damage) {
    case Damage::swap_first_two: std::swap(order[1], order[2]); break;
    case Damage::drop_last: order.pop_back(); break;
    case Damage::extra_entry: order.push_back(order.back()); break;
  }
  (void)p.visitAndAssemble(*stmts);
}

TEST(VisitScopeOrder, AnOrderThatDoesNotMatchStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // `function f() {}` opens function_args at 10 and function_body at 13.
  EXPECT_DEATH(visitDamaged("function f() {}", Damage::swap_first_two),
               "Expected scope \\(Kind.function_args, 10\\) in /p/a.js, found scope \\(Kind.function_body, 13\\)");
  EXPECT_DEATH(visitDamaged("{ }", Damage::drop_last), "Expected scope \\(Kind.block, 0\\) in /p/a.js, found scope \\(none");
  EXPECT_DEATH(visitDamaged("{ }", Damage::extra_entry), "unvisited");
}

TEST(VisitScopeOrder, TheRecordedOrderIsConsumedExactly) {
  std::string contents = "for (;;) { try { } catch (e) { } } label: { } switch (a) { }";
  logger::Source source = logger::Source::initPathString("/p/a.js", contents);
  logger::Log log;
  js_ast::Arena arena;
  auto lexer = js_lexer::Lexer::init(log, source, arena);
  FeatureParser<kJs> p(optionsFor(Lang::js), *lexer, log, source, nullptr, arena);
  auto stmts = p.parseAndPrepare();
  ASSERT_TRUE(stmts.ok());
  size_t recorded = p.scope_order_to_visit.size();
  auto ast = p.visitAndAssemble(*stmts);
  ASSERT_TRUE(ast.ok());
  EXPECT_EQ(p.scope_order_visit_pos, recorded);
  // The module, for, its body block, try, catch, label, its block, switch.
  EXPECT_EQ(recorded, 8u);
}

}  // namespace
}  // namespace qir::js_parser::test
