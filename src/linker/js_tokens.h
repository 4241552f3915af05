#pragma once
// The tokens of JavaScript text as a scan that does not parse sees them:
// comments, regular expressions and template text stepped over (a `${…}`
// inside a template gives "(" … ")"), a slash taken for a regular
// expression where the token before it cannot end an operand. Enough to
// find names and statements in module text (CommonJS exports, module
// syntax), not to check it; made one token at a time, so a scan may stop
// early.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qir::linker {

struct Token {
  enum class Kind : uint8_t { identifier, string, punctuator, other };
  Kind kind;
  /// The text; a string's without its quotes.
  std::string_view text;

  bool is(Kind k, std::string_view t) const { return kind == k && text == t; }
  bool isPunctuator(std::string_view t) const { return is(Kind::punctuator, t); }
};

class TokenStream {
 public:
  explicit TokenStream(std::string_view text) : text_(text) {}
  /// The next token; none at the end of the text.
  std::optional<Token> next();

 private:
  /// Template text from the current position to its end (the token "`")
  /// or to a `${` (the token "("); none at the end of the text.
  std::optional<Token> templateText();
  bool regexAllowed() const;
  Token emit(Token t) {
    last_ = t;
    return t;
  }

  std::string_view text_;
  size_t i_ = 0;
  std::optional<Token> last_;
  /// For each open brace: it opened a template substitution.
  std::vector<bool> braces_;
  /// A substitution just closed: template text follows.
  bool in_template_ = false;
};

/// Every token of `text`.
std::vector<Token> tokenize(std::string_view text);

}  // namespace qir::linker
