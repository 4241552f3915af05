/*
 * Runs source text through the parser for tests and gathers the outcome in one heap-allocated
 * Parsed object. One entry point stops after the parse pass and keeps the parser alive, so that
 * symbol names can still be looked up; the other runs the full front end and stores the finished
 * tree. Both record an error code on failure and then render the log as text, whatever the
 * outcome.
 */
#include "parse_helpers.h"

#include "js_ast/store.h"
#include "js_parser/instances.h"

namespace qir::js_parser::test {

ParserOptions optionsFor(Lang lang) {
  ParserOptions o;
  o.ts = lang == Lang::ts || lang == Lang::tsx;
  o.jsx.parse = lang == Lang::jsx || lang == Lang::tsx;
  o.suppress_asi_return_warning = true;
  return o;
}

std::string renderMessages(const logger::Log& log, std::string_view text) {
  std::string out;
  // Line and column from the byte offset, so that positions at the end of
  // the text are shown where they are.
  auto where = [&](const logger::Data& d) {
    if (!d.location) return std::string("-");
    size_t off = d.location->offset;
    int line = 1, col = 0;
    for (size_t i = 0; i < off && i < text.size(); i++) {
      if (text[i] == '\n') {
        line++;
        col = 0;
      } else {
        col++;
      }
    }
    return std::to_string(line) + ":" + std::to_string(col);
  };
  for (const logger::Msg& m : log.msgs) {
    out += m.kind == logger::MsgKind::err ? "error " : (m.kind == logger::MsgKind::warn ? "warning " : "note ");
    out += where(m.data);
    out += " ";
    out += m.data.text;
    out += "\n";
    for (const logger::Data& n : m.notes) {
      out += "  note " + where(n) + " " + std::string(n.text) + "\n";
    }
  }
  return out;
}

namespace {

template <ParserFeatures F>
void runParsePass(Parsed& p, const ParserOptions& opts, js_lexer::Lexer& lexer) {
  auto parser = std::make_shared<FeatureParser<F>>(opts, lexer, p.log, p.source, nullptr, p.arena);
  auto stmts = parser->parseAndPrepare();
  if (stmts.ok()) {
    p.stmts.assign(stmts->begin(), stmts->end());
  } else {
    p.error = stmts.error();
  }
  // The callback captures a plain pointer, so it is usable just as long as p.parser, set below,
  // keeps the parser alive. It does no bounds check, so the ref must come from this parser.
  FeatureParser<F>* raw = parser.get();
  p.symbolName = [raw](js_ast::Ref r) { return std::string(raw->symbols[r.innerIndex()].original_name); };
  p.parser = parser;
}

}  // namespace

std::unique_ptr<Parsed> parseSyntax(std::string_view text, Lang lang, ParserOptions* options) {
  auto p = std::make_unique<Parsed>();
  // The text is copied first, and the source is built from that copy instead of the caller's view,
  // which may end sooner. Log, source and arena are passed on by reference, so they need the fixed
  // address that the heap object gives them.
  p->text = std::string(text);
  const char* name = lang == Lang::js ? "input.js" : lang == Lang::jsx ? "input.jsx" : lang == Lang::ts ? "input.ts" : "input.tsx";
  p->source = logger::Source::initPathString(name, p->text);
  // Options from the caller replace the defaults entirely. In that case lang decides just the file
  // name, and the instance below is chosen from opts.
  ParserOptions opts = options ? *options : optionsFor(lang);
  auto lexer = js_lexer::Lexer::init(p->log, p->source, p->arena);
  if (!lexer.ok()) {
    p->error = lexer.error();
  } else if (opts.ts) {
    // Language features are template arguments, so the runtime options must be mapped to one of
    // four compiled parsers.
    if (opts.jsx.parse) {
      runParsePass<kTsJsx>(*p, opts, *lexer);
    } else {
      runParsePass<kTs>(*p, opts, *lexer);
    }
  } else if (opts.jsx.parse) {
    runParsePass<kJsx>(*p, opts, *lexer);
  } else {
    runParsePass<kJs>(*p, opts, *lexer);
  }
  p->messages = renderMessages(p->log, p->text);
  return p;
}

std::unique_ptr<Parsed> parseText(std::string_view text, Lang lang, ParserOptions* options) {
  auto p = std::make_unique<Parsed>();
  p->text = std::string(text);
  const char* name = lang == Lang::js ? "input.js" : lang == Lang::jsx ? "input.jsx" : lang == Lang::ts ? "input.ts" : "input.tsx";
  p->source = logger::Source::initPathString(name, p->text);
  ParserOptions opts = options ? *options : optionsFor(lang);
  auto front = Parser::init(opts, p->log, p->source, nullptr, p->arena);
  if (!front.ok()) {
    p->error = front.error();
  } else {
    auto ast = front->parse();
    if (ast.ok()) {
      p->ast.emplace(std::move(*ast));
    } else {
      p->error = ast.error();
    }
  }
  // Rendered after both outcomes, so the messages of a failed parse are available along with its
  // error code.
  p->messages = renderMessages(p->log, p->text);
  return p;
}

}  // namespace qir::js_parser::test
