/*
 * Turns a text into one string that tables can compare: init reads the first token, then tokens()
 * adds a name and raw text for each token until the end or a failure.
 */
#include "lex_helpers.h"

namespace qir::js_lexer::test {

// The enum value indexes the table, so T has to list its tokens in the order of these two macros,
// reserved words last. substr(2) cuts the t_.
std::string tokenName(T t) {
  static const char* const kNames[] = {
#define QIR_X(name, text) #name,
      QIR_JS_TOKENS(QIR_X)
#undef QIR_X
#define QIR_X(word) "t_" #word,
      QIR_RESERVED_WORDS(QIR_X)
#undef QIR_X
  };
  return std::string(kNames[static_cast<unsigned>(t)]).substr(2);
}

std::string tokens(std::string_view text, JSONOptions json, std::string* msgs) {
  LexFixture f(text);
  std::string out;
  auto lex = Lexer::init(f.log, f.source, f.arena, json);
  if (!lex.ok()) {
    out = "!" + std::string(errorName(lex.error()));
  } else {
    for (int guard = 0; guard < 10000; guard++) {
      if (!out.empty()) out += " ";
      out += tokenName(lex->token);
      if (lex->token == T::t_end_of_file) break;
      out += ":" + std::string(lex->raw());
      if (lex->token == T::t_syntax_error) break;  // the parser reports it
      auto r = lex->next();
      if (!r.ok()) {
        out += " !" + std::string(errorName(r.error()));
        break;
      }
    }
  }
  if (msgs) *msgs = messages(f.log);
  return out;
}

std::string utf8(std::u16string_view s) { return utf16ToString(s); }

}  // namespace qir::js_lexer::test
