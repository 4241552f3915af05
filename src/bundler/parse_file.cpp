/*
 * Turns source text into a module AST, and an AST back into JavaScript text. JSON is wrapped in an
 * ES module built by hand, while other loaders go through the JavaScript parser. Failures come
 * back as errors, and the log carries the messages.
 */
#include "bundler/parse_file.h"

#include "js_ast/ast.h"
#include "js_parser/parser.h"
#include "js_printer/js_printer.h"
#include "json_parser/json_parser.h"

namespace qir::bundler {

bool isDeclarationFile(std::string_view path) {
  return path.ends_with(".d.ts") || path.ends_with(".d.mts") || path.ends_with(".d.cts");
}

namespace {

/// A module of one part: `export default <value>`, the default export
/// without a symbol of its own.
Result<js_ast::ModuleAst> jsonModule(const logger::Source& source, logger::Log& log, js_ast::Arena& arena) {
  // The log may already hold errors from earlier work, so the count is compared, not tested for
  // zero: 2 before and 2 after passes, 3 after is a SyntaxError.
  uint64_t errors_before = log.errors;
  js_ast::Expr value = QIR_TRY(json_parser::parseJSON(source, log, arena));
  // The parser steps over some faults after reporting them; a file with
  // any is no module.
  if (log.errors != errors_before) return Error::SyntaxError;
  js_ast::S::ExportDefault def;
  def.default_name = js_ast::LocRef{js_ast::Loc{0}, js_ast::Ref::None};
  def.value = js_ast::StmtOrExpr(value);
  js_ast::ModuleAst ast;
  ast.exports_kind = js_ast::ExportsKind::esm;
  ast.scope_storage = std::make_shared<js_ast::ScopeStorage>();
  ast.module_scope = ast.scope_storage->make();
  js_ast::Part part;
  part.stmts = js_ast::List<js_ast::Stmt>::copyOf(arena, {js_ast::Stmt::init(def, js_ast::Loc{0})});
  ast.parts.push_back(std::move(part));
  return ast;
}

}  // namespace

Result<js_ast::ModuleAst> parseByLoader(options::Loader loader, const js_parser::ParserOptions& options,
                                        logger::Log& log, const logger::Source& source,
                                        const options::DefineTable* define, js_ast::Arena& arena) {
  // The loader is looked at only here and is not handed to the parser, so `options` must already
  // suit the syntax of the source. JSON uses neither `options` nor `define`.
  if (loader == options::Loader::json) return jsonModule(source, log, arena);
  js_parser::Parser parser = QIR_TRY(js_parser::Parser::init(options, log, source, define, arena));
  return parser.parse();
}

// Sets `out` only on success; a failed print leaves it as the caller had it.
Result<void> printModule(const js_ast::ModuleAst& ast, const logger::Source& source,
                         js_printer::BufferWriter& buffer, std::string_view& out, logger::Log* log) {
  js_printer::PrinterOptions options;
  options.runtime_helper_refs = ast.runtime_imports;
  js_printer::MemoryWriter writer(buffer);
  writer.reset();
  auto printed = js_printer::printModule(writer, ast, ast.symbols, source, options);
  if (!printed.ok()) {
    // `log` may be null, and only this error gets a message here. A failure to add it is dropped,
    // so the caller still receives the printer's error.
    if (log && printed.error() == Error::NestingTooDeep)
      (void)log->addError(&source, logger::Loc{writer.too_deep_at}, "The input is nested too deeply to be printed");
    return printed.error();
  }
  out = writer.done();
  return success();
}

}  // namespace qir::bundler
