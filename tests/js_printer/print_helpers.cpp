/*
 * Parses a text into an owned bundle of source, log and tree, then prints that tree to a string,
 * with failures turned into marker strings that tests can compare.
 */
#include "print_helpers.h"

namespace qir::js_printer::test {

std::unique_ptr<Parsed> parse(std::string_view text, bool ts, bool jsx) {
  auto p = std::make_unique<Parsed>();
  p->text = std::string(text);
  // Built from the copy `p` owns, so the caller's text need not outlive the result.
  p->source = logger::Source::initPathString(ts ? "input.ts" : "input.js", p->text);
  js_parser::ParserOptions o;
  o.ts = ts;
  o.jsx.parse = jsx;
  auto front = js_parser::Parser::init(o, p->log, p->source, nullptr, p->arena);
  if (!front.ok()) {
    p->error = front.error();
    return p;
  }
  auto ast = front->parse();
  if (!ast.ok()) {
    p->error = ast.error();
    return p;
  }
  // The tree is kept despite logged errors, so callers must check `error` as well as `ast`.
  if (p->log.errors > 0) p->error = Error::SyntaxError;
  p->ast.emplace(std::move(*ast));
  return p;
}

std::string printToString(const Parsed& p, const PrinterOptions& options, bool commonjs) {
  BufferWriter buffer;
  MemoryWriter w(buffer);
  // Requires a tree: `p.ast` is read unchecked.
  Result<uint64_t> r = commonjs ? printCommonJSModule(w, *p.ast, p.ast->symbols, p.source, options)
                                : printModule(w, *p.ast, p.ast->symbols, p.source, options);
  if (!r.ok()) return "<error " + std::string(errorName(r.error())) + ">";
  return std::string(w.done());
}

std::string transpile(std::string_view text, bool ts, PrinterOptions options) {
  auto p = parse(text, ts);
  if (!p->ast || p->error != Error::None) return "<parse error>";
  return printToString(*p, options);
}

}  // namespace qir::js_printer::test
