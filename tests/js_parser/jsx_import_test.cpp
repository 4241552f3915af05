// The generated JSX import part, driven through the parser instance with the
// uses the visit pass would count.

#include <gtest/gtest.h>

#include "js_parser/instances.h"
#include "parse_helpers.h"

namespace qir::js_parser::test {
namespace {

struct Uses {
  bool jsx, fragment, factory;
};

template <ParserFeatures F>
std::vector<std::string> importPaths(const char* text, Uses uses, ParserOptions options, std::string* firstStmts) {
  std::string contents = text;
  logger::Source source = logger::Source::initPathString("/p/App.jsx", contents);
  logger::Log log;
  js_ast::Arena arena;
  auto lexer = js_lexer::Lexer::init(log, source, arena);
  EXPECT_TRUE(lexer.ok());
  FeatureParser<F> p(options, *lexer, log, source, nullptr, arena);
  auto stmts = p.parseAndPrepare();
  EXPECT_TRUE(stmts.ok());
  if (uses.jsx) p.recordUsage(p.jsx_symbols.jsx);
  if (uses.fragment) p.recordUsage(p.jsx_symbols.fragment);
  if (uses.factory) p.recordUsage(p.jsx_symbols.factory);
  auto ast = p.visitAndAssemble(*stmts);
  EXPECT_TRUE(ast.ok());
  std::vector<std::string> paths;
  for (const auto& r : ast->import_records) paths.emplace_back(r.path.text);
  if (firstStmts && !ast->parts.empty()) {
    const auto& part = ast->parts[0];
    for (const auto& s : part.stmts) *firstStmts += std::string(js_ast::Stmt::tagName(s.tag())) + " ";
    *firstStmts += part.tag == js_ast::Part::Tag::jsx_import ? "jsx-part" : "other-part";
  }
  return paths;
}

TEST(ParserJsxImports, PartFollowsTheUsedRuntimes) {
  ParserOptions o = optionsFor(Lang::jsx);
  o.can_import_from_bundle = true;
  std::string shape;
  EXPECT_EQ(importPaths<kJsx>("let a;", {false, false, false}, o, nullptr), std::vector<std::string>{});
  EXPECT_EQ(importPaths<kJsx>("let a;", {true, false, false}, o, &shape),
            std::vector<std::string>{"react/jsx-dev-runtime"});
  EXPECT_EQ(shape, "s_import s_local jsx-part");
  shape.clear();
  EXPECT_EQ(importPaths<kJsx>("let a;", {true, true, true}, o, &shape),
            (std::vector<std::string>{"react/jsx-dev-runtime", "react"}));
  EXPECT_EQ(shape, "s_import s_import s_local jsx-part");
  // Under the automatic runtime a fragment comes from the runtime itself.
  EXPECT_EQ(importPaths<kJsx>("let a;", {true, true, false}, o, nullptr),
            std::vector<std::string>{"react/jsx-dev-runtime"});
  // Without a loaded bundle the namespaces are read through the runtime's
  // require function, which brings in the runtime import parts.
  ParserOptions unbundled = optionsFor(Lang::jsx);
  auto paths = importPaths<kJsx>("let a;", {true, false, false}, unbundled, nullptr);
  EXPECT_EQ(paths.front(), "react/jsx-dev-runtime");
  EXPECT_NE(std::find(paths.begin(), paths.end(), "<RUNTIME"), paths.end());
  // With fast refresh the refresh runtime is the part's last import.
  ParserOptions refresh = o;
  refresh.react_fast_refresh = true;
  refresh.hot_module_reloading = true;
  shape.clear();
  auto r = importPaths<kJsxRefresh>("let a;", {true, false, true}, refresh, &shape);
  ASSERT_GE(r.size(), 3u);
  EXPECT_EQ(r[2], "react-refresh/runtime");
  EXPECT_EQ(shape, "s_import s_import s_import s_local jsx-part");
}

}  // namespace
}  // namespace qir::js_parser::test
