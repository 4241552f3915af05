// What the parser demands of the lexer: expected tokens, the automatic
// semicolon rule, contextual keywords and the splitting of `<`/`>` tokens
// where type arguments close.

#include "js_lexer/lexer.h"

namespace qir::js_lexer {

// With logging disabled the first mismatch gives Error::Backtrack, which ends a speculative parse
// at once. Otherwise the mismatch is only recorded and the result is success, with the found token
// still current, so the caller decides whether to skip it.
Result<void> Lexer::expected(T t) {
  if (log_disabled) return Error::Backtrack;
  std::string_view text = tokenText(t);
  if (text.empty() || token == T::t_at) {
    unexpected();
  } else {
    addRangeError(range(), formatMessage("Expected {s} but found {s}", {text, foundText()}));
  }
  return success();
}

Result<void> Lexer::expect(T t) {
  // With logging on, a mismatch does not stop here: next() then drops the token that was found, as
  // if it had been the wanted one.
  if (token != t) QIR_TRY_VOID(expected(t));
  return next();
}

void Lexer::expectedString(std::string_view text) {
  addRangeError(range(), formatMessage("Expected {s} but found {s}", {text, foundText()}));
}

void Lexer::unexpected() {
  // `@` starts nothing but a decorator.
  if (token == T::t_at) {
    addRangeError(range(), kDecoratorsNotSupported);
    return;
  }
  addRangeError(range(), formatMessage("Unexpected {s}", {foundText()}));
}

Result<void> Lexer::expectOrInsertSemicolon() {
  if (token == T::t_semicolon) return next();
  // In these three cases the semicolon is implied and the current token stays unread, since a `}`
  // still has to close its block.
  if (has_newline_before || token == T::t_end_of_file || token == T::t_close_brace) return success();
  QIR_TRY_VOID(expected(T::t_semicolon));
  return next();
}

// The comparison uses the source text, so a keyword spelled with an escape does not match.
bool Lexer::isContextualKeyword(std::string_view word) const { return token == T::t_identifier && raw() == word; }

Result<void> Lexer::expectContextualKeyword(std::string_view word) {
  if (isContextualKeyword(word)) return next();
  addError(start, formatMessage("Expected \"{s}\" but found \"{s}\"", {word, raw()}));
  // Unlike expected(), this fails even when the message has been logged.
  return Error::UnexpectedSyntax;
}

// The argument must name what is left once the first character is gone, as `>=` is for `>>=`.
void Lexer::splitToken(T t) {
  // The token loses its first character and keeps its end.
  start++;
  token = t;
  if (t != T::t_equals) return;
  // A remaining `=` may join characters the longer token had left unread: `>=` followed by `>`
  // becomes `=>`, and `>=` followed by `==` becomes `===`.
  if (code_point == '>') {
    step();
    token = T::t_equals_greater_than;
  } else if (code_point == '=') {
    step();
    token = T::t_equals_equals;
    if (code_point == '=') {
      step();
      token = T::t_equals_equals_equals;
    }
  }
}

Result<void> Lexer::expectLessThan(bool isInsideJSXElement) {
  switch (token) {
    case T::t_less_than:
      // The flag only picks the scanner for what follows. The split cases below read no new token,
      // so they ignore it.
      return isInsideJSXElement ? nextInsideJSXElement() : next();
    case T::t_less_than_equals: splitToken(T::t_equals); return success();
    case T::t_less_than_less_than: splitToken(T::t_less_than); return success();
    case T::t_less_than_less_than_equals: splitToken(T::t_less_than_equals); return success();
    default:
      return expected(T::t_less_than);
  }
}

Result<void> Lexer::expectGreaterThan(bool isInsideJSXElement) {
  switch (token) {
    case T::t_greater_than:
      return isInsideJSXElement ? nextInsideJSXElement() : next();
    case T::t_greater_than_equals: splitToken(T::t_equals); return success();
    case T::t_greater_than_greater_than: splitToken(T::t_greater_than); return success();
    case T::t_greater_than_greater_than_greater_than: splitToken(T::t_greater_than_greater_than); return success();
    case T::t_greater_than_greater_than_equals: splitToken(T::t_greater_than_equals); return success();
    case T::t_greater_than_greater_than_greater_than_equals:
      splitToken(T::t_greater_than_greater_than_equals);
      return success();
    default:
      return expected(T::t_greater_than);
  }
}

}  // namespace qir::js_lexer
