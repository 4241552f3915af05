#pragma once
// The parser entry: Parser::init makes the front object for one file (its
// lexer positioned on the first token); Parser::parse picks the parser
// instance for the file's features and runs the whole pipeline.

#include <optional>

#include "global/error.h"
#include "js_ast/arena.h"
#include "js_lexer/lexer.h"
#include "js_ast/module_ast.h"
#include "js_parser/parser_options.h"
#include "options/defines.h"
#include "logger/logger.h"

namespace qir::js_parser {

class Parser {
 public:
  /// Starts a lexer on `source` and reads the first token. The log, the
  /// source, the define table and the arena are borrowed and must outlive
  /// the parse (the tree keeps views of the source and lists in the arena).
  static Result<Parser> init(const ParserOptions& options, logger::Log& log, const logger::Source& source,
                             const options::DefineTable* define, js_ast::Arena& arena);

  /// Parses the whole file. Syntax errors that end the parse return
  /// SyntaxError; errors the parse steps over only land in the log.
  Result<js_ast::ModuleAst> parse();
  /// The scan-only parse for the file's TypeScript and JSX switches: every
  /// statement, no visit pass, the import records appended to `result`.
  Result<void> scanImports(js_ast::ScanPassResult& result);

  /// The same (the nesting limit keeps the stack use bounded; the tree's
  /// payloads live in the calling thread's node stores).
  Result<js_ast::ModuleAst> parseOnThisThread();

  ParserOptions options;
  js_lexer::Lexer lexer;
  logger::Log* log;
  const logger::Source* source;
  const options::DefineTable* define;
  js_ast::Arena* arena;

 private:
  Parser(const ParserOptions& options, js_lexer::Lexer lexer, logger::Log& log, const logger::Source& source,
         const options::DefineTable* define, js_ast::Arena& arena)
      : options(options), lexer(lexer), log(&log), source(&source), define(define), arena(&arena) {}
};

/// Runs `fn` on a thread with a 16 MiB stack and waits for it. What `fn`
/// parses lives in that thread's node stores, so `fn` must finish with the
/// tree (print it, copy it out) before it returns.
void runWithParseStack(void (*fn)(void*), void* ctx);

}  // namespace qir::js_parser
