/*
 * Checks and starts a file's lexer, then turns the file's runtime switches into one of the
 * compile-time FeatureParser instances and runs it. Parser is the front object: init fills it with
 * borrowed inputs and a lexer on the first token, and parse or scanImports hands these to a fresh
 * instance.
 */
#include "js_parser/parser.h"

#include "platform/thread.h"

#include "js_parser/instances.h"

namespace qir::js_parser {

Result<Parser> Parser::init(const ParserOptions& options, logger::Log& log, const logger::Source& source,
                            const options::DefineTable* define, js_ast::Arena& arena) {
  // The log may already hold errors when init is called, so the count before and after is compared
  // instead of testing for zero.
  uint64_t errorsBefore = log.errors;
  auto lexer = js_lexer::Lexer::init(log, source, arena);
  if (!lexer.ok()) return lexer.error();
  // The first token is read here: an error it reported and stepped over
  // (an escape out of range) fails the file as well.
  if (log.errors > errorsBefore) return Error::SyntaxError;
  return Parser(options, *lexer, log, source, define, arena);
}

namespace {

template <ParserFeatures F>
Result<ModuleAst> runInstance(Parser& front) {
  // The instance lives on the heap, off the caller's stack, and is destroyed on return, so the
  // ModuleAst must not point into it.
  auto parser = std::make_unique<FeatureParser<F>>(front.options, front.lexer, *front.log, *front.source, front.define,
                                               *front.arena);
  return parser->parseModule();
}

}  // namespace

Result<ModuleAst> Parser::parseOnThisThread() {
  bool ts = options.ts;
  bool jsx = options.jsx.parse;
  bool refresh = options.react_fast_refresh;
  if (ts) {
    if (jsx) {
      return refresh ? runInstance<kTsJsxRefresh>(*this) : runInstance<kTsJsx>(*this);
    }
    return refresh ? runInstance<kTsRefresh>(*this) : runInstance<kTs>(*this);
  }
  if (jsx) return refresh ? runInstance<kJsxRefresh>(*this) : runInstance<kJsx>(*this);
  return refresh ? runInstance<kJsRefresh>(*this) : runInstance<kJs>(*this);
}

Result<void> Parser::scanImports(ScanPassResult& result) {
  auto run = [&]<ParserFeatures F>() -> Result<void> {
    auto parser = std::make_unique<FeatureParser<F>>(options, lexer, *log, *source, define, *arena);
    return parser->scanModule(result);
  };
  // React fast refresh has no part in the choice here, so four scan instances suffice.
  if (options.ts) return options.jsx.parse ? run.operator()<kScanTsJsx>() : run.operator()<kScanTs>();
  return options.jsx.parse ? run.operator()<kScanJsx>() : run.operator()<kScanJs>();
}

Result<ModuleAst> Parser::parse() { return parseOnThisThread(); }

void runWithParseStack(void (*fn)(void*), void* ctx) { platform::runOnThreadStack(fn, ctx); }

}  // namespace qir::js_parser
