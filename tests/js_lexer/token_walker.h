#pragma once
// Walks every token of a JavaScript or TypeScript file without a parser:
// decides whether a `/` starts a regular expression from the token before
// it, and resumes templates at the `}` that closes a substitution. Good
// enough for real library sources; shared by the corpus tests and the
// benchmark.

#include <cstdint>
#include <vector>

#include "js_lexer/lexer.h"

namespace qir::js_lexer::test {

struct WalkResult {
  uint64_t tokens = 0;
  Error error = Error::None;
};

/// Whether a `/` after `prev` begins a regular expression.
inline bool slashStartsRegExp(T prev) {
  switch (prev) {
    case T::t_identifier:
    case T::t_private_identifier:
    case T::t_numeric_literal:
    case T::t_big_integer_literal:
    case T::t_string_literal:
    case T::t_no_substitution_template_literal:
    case T::t_template_tail:
    case T::t_close_paren:
    case T::t_close_bracket:
    case T::t_close_brace:
    case T::t_this:
    case T::t_super:
    case T::t_null:
    case T::t_true:
    case T::t_false:
    case T::t_plus_plus:
    case T::t_minus_minus:
      return false;
    default:
      return true;
  }
}

/// Tokens that the walker must look at; all others pass straight through.
inline bool walkerInspects(T t) {
  switch (t) {
    case T::t_end_of_file:
    case T::t_syntax_error:
    case T::t_slash:
    case T::t_slash_equals:
    case T::t_open_brace:
    case T::t_close_brace:
    case T::t_template_head:
      return true;
    default:
      return false;
  }
}

/// Lexes `lex` to the end; `onToken` (if given) sees every token.
template <class F>
WalkResult walkTokens(Lexer& lex, F&& onToken) {
  WalkResult out;
  std::vector<uint32_t> templateDepths;  // brace depth at each open substitution
  uint32_t depth = 0;
  T prev = T::t_semicolon, prevPrev = T::t_semicolon;
  uint32_t prevStart = 0, prevPrevEnd = 0, prevEnd = 0;
  for (;;) {
    if (walkerInspects(lex.token)) {
      Result<void> r = success();
      switch (lex.token) {
        case T::t_end_of_file:
          return out;
        case T::t_syntax_error:
          out.error = Error::SyntaxError;
          return out;
        case T::t_slash:
        case T::t_slash_equals: {
          // TypeScript's `x! / y`: a `!` glued to an operand is a non-null
          // assertion, so a slash after it divides.
          bool nonNullAssertion =
              prev == T::t_exclamation && !slashStartsRegExp(prevPrev) && prevStart == prevPrevEnd;
          if (slashStartsRegExp(prev) && !nonNullAssertion) r = lex.scanRegExp();
          break;
        }
        case T::t_open_brace:
          depth++;
          break;
        case T::t_close_brace:
          if (!templateDepths.empty() && templateDepths.back() == depth) {
            r = lex.rescanTemplateContinuation();
            if (r.ok() && lex.token == T::t_template_tail) templateDepths.pop_back();
          } else {
            depth--;
          }
          break;
        default:
          break;
      }
      if (!r.ok()) {
        out.error = r.error();
        return out;
      }
      if (lex.token == T::t_template_head) templateDepths.push_back(depth);
    }
    onToken(lex);
    out.tokens++;
    prevPrev = prev;
    prevPrevEnd = prevEnd;
    prev = lex.token;
    prevStart = lex.start;
    prevEnd = lex.end;
    auto r = lex.next();
    if (!r.ok()) {
      out.error = r.error();
      return out;
    }
  }
}

inline WalkResult walkTokens(Lexer& lex) {
  return walkTokens(lex, [](const Lexer&) {});
}

}  // namespace qir::js_lexer::test
