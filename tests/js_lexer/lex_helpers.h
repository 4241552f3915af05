#pragma once
// Helpers for the lexer tests: lex a whole text into a token list and the
// log's messages, each rendered compactly for table comparison.

#include <string>
#include <vector>

#include "js_lexer/lexer.h"
#include "logger/logger.h"

namespace qir::js_lexer::test {

/// "kind text @offset+length" for every message of a log, joined by "\n".
inline std::string messages(const logger::Log& log) {
  std::string out;
  for (const auto& m : log.msgs) {
    if (!out.empty()) out += "\n";
    out += m.kind == logger::MsgKind::err ? "error " : "warn ";
    out += m.data.text;
    if (m.data.location) {
      out += " @" + std::to_string(m.data.location->offset) + "+" + std::to_string(m.data.location->length);
    }
  }
  return out;
}

/// Owns everything one lexer needs.
struct LexFixture {
  logger::Log log;
  logger::Source source;
  js_ast::Arena arena;
  std::string text;

  explicit LexFixture(std::string_view contents) : text(contents) {
    source = logger::Source::initPathString("test.js", text);
  }
};

/// The tokens of a text rendered as "name:raw" (name without t_), joined
/// by spaces; lexing stops at the end, at a t_syntax_error token or at the first error, rendered as
/// "!ErrorName".
std::string tokens(std::string_view text, JSONOptions json = {}, std::string* msgs = nullptr);

/// The name of a token without its t_ prefix ("identifier").
std::string tokenName(T t);

/// UTF-16 text as UTF-8 for comparisons.
std::string utf8(std::u16string_view s);

}  // namespace qir::js_lexer::test
