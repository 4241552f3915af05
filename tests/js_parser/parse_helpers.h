#pragma once
// Parsing a text through the parser's public entry, with the messages of the
// log rendered as "kind line:column text" lines for comparison.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "global/error.h"
#include "js_ast/arena.h"
#include "js_ast/ast.h"
#include "js_parser/parser.h"
#include "logger/logger.h"

namespace qir::js_parser::test {

enum class Lang { js, jsx, ts, tsx };

struct Parsed {
  /// Error::None when the parse produced a module.
  Error error = Error::None;
  /// One line per message: "error 1:4 Unexpected ..." (line 1-based, byte
  /// column 0-based; with notes as
  /// "  note 1:0 ..." lines).
  std::string messages;
  std::optional<js_ast::ModuleAst> ast;
  /// The parse pass's statements when only the parse pass ran.
  std::vector<js_ast::Stmt> stmts;
  /// The name of a symbol of the parser that ran the parse pass.
  std::function<std::string(js_ast::Ref)> symbolName;
  /// Keeps that parser alive.
  std::shared_ptr<void> parser;
  logger::Log log;
  logger::Source source;
  std::string text;
  js_ast::Arena arena;
};

ParserOptions optionsFor(Lang lang);

/// Parses `text` in the language's default options; the result keeps the
/// arena, the source and the log alive for inspection.
std::unique_ptr<Parsed> parseText(std::string_view text, Lang lang, ParserOptions* options = nullptr);

/// Runs the parse pass alone (and the driver's preparation before the visit
/// pass): its messages and its statements, as the visit pass receives them.
std::unique_ptr<Parsed> parseSyntax(std::string_view text, Lang lang, ParserOptions* options = nullptr);

/// Renders the messages of a log.
std::string renderMessages(const logger::Log& log, std::string_view text);

}  // namespace qir::js_parser::test

namespace qir::js_parser::test {

/// A compact rendering of the top-level statements, one per line, for
/// comparing tree shapes: "expr (+ (- a b) c)", "local const x=1",
/// "function f", "class A"...
std::string dumpStmts(const Parsed& p);
std::string dumpExpr(const Parsed& p, js_ast::Expr e);

}  // namespace qir::js_parser::test
