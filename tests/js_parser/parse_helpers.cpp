#include "parse_helpers.h"

#include "js_ast/store.h"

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
  p->messages = renderMessages(p->log, p->text);
  return p;
}

}  // namespace qir::js_parser::test
