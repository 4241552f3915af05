/*
 * Cuts JavaScript text into tokens in one forward pass over a byte position, without building a
 * syntax tree. Each call of next() steps over blanks and comments and returns one token through
 * emit(), which keeps it as the last token; regexAllowed() reads that to tell a regular expression
 * from a division. Template literals are shared between next() and templateText(), with a stack of
 * open braces telling which "}" leads back into template text. tokenize() runs a stream to its
 * end.
 */
#include "linker/js_tokens.h"

#include <algorithm>

namespace qir::linker {
namespace {

bool isIdentifierStart(unsigned char c) {
  // Bytes from 0x80 up are parts of UTF-8 sequences, so a non-ASCII name stays in one token
  // without being decoded.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}
bool isIdentifierPart(unsigned char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

/// After these a slash starts a regular expression, not a division.
bool keywordBeforeExpression(std::string_view word) {
  static constexpr std::string_view kWords[] = {"return", "typeof", "case",   "do",    "else",  "in",    "instanceof",
                                                "new",    "delete", "void",   "throw", "yield", "await", "of"};
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

}  // namespace

bool TokenStream::regexAllowed() const {
  if (!last_) return true;
  switch (last_->kind) {
    case Token::Kind::identifier: return keywordBeforeExpression(last_->text);
    case Token::Kind::string:
    // Numbers, regular expressions and finished templates are all "other": each is an operand, so
    // a slash after it divides.
    case Token::Kind::other: return false;
    case Token::Kind::punctuator: return last_->text != ")" && last_->text != "]";
  }
  return true;
}

std::optional<Token> TokenStream::templateText() {
  const size_t n = text_.size();
  while (i_ < n) {
    char c = text_[i_];
    if (c == '\\') {
      // Skipping two bytes keeps an escaped backtick or "\${" from ending the text. A backslash at
      // the very end leaves i_ at n + 1, so bounds are tested with <, not !=.
      i_ += 2;
    } else if (c == '`') {
      i_++;
      return emit({Token::Kind::other, "`"});
    } else if (c == '$' && i_ + 1 < n && text_[i_ + 1] == '{') {
      i_ += 2;
      // Marks this brace as a substitution's: `a${b}c` comes out as "(", b, ")", "`".
      braces_.push_back(true);
      return emit({Token::Kind::punctuator, "("});
    } else {
      i_++;
    }
  }
  return std::nullopt;
}

std::optional<Token> TokenStream::next() {
  if (in_template_) {
    in_template_ = false;
    if (std::optional<Token> t = templateText()) return t;
  }
  const size_t n = text_.size();
  while (i_ < n) {
    const unsigned char c = static_cast<unsigned char>(text_[i_]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      i_++;
    } else if (c == '/' && i_ + 1 < n && text_[i_ + 1] == '/') {
      while (i_ < n && text_[i_] != '\n') i_++;
    } else if (c == '/' && i_ + 1 < n && text_[i_ + 1] == '*') {
      size_t end = text_.find("*/", i_ + 2);
      i_ = end == std::string_view::npos ? n : end + 2;
    } else if (c == '\'' || c == '"') {
      size_t start = ++i_;
      while (i_ < n && text_[i_] != static_cast<char>(c) && text_[i_] != '\n') i_ += text_[i_] == '\\' ? 2 : 1;
      // An unfinished string may end in a backslash that carries i_ past n; min() keeps the length
      // within the text. Escapes stay undecoded.
      Token t{Token::Kind::string, text_.substr(start, std::min(i_, n) - start)};
      i_++;
      return emit(t);
    } else if (c == '`') {
      i_++;
      if (std::optional<Token> t = templateText()) return t;
    } else if (isIdentifierStart(c)) {
      size_t start = i_;
      while (i_ < n && isIdentifierPart(static_cast<unsigned char>(text_[i_]))) i_++;
      return emit({Token::Kind::identifier, text_.substr(start, i_ - start)});
    } else if (c >= '0' && c <= '9') {
      size_t start = i_;
      while (i_ < n && (isIdentifierPart(static_cast<unsigned char>(text_[i_])) || text_[i_] == '.')) i_++;
      return emit({Token::Kind::other, text_.substr(start, i_ - start)});
    } else if (c == '/' && regexAllowed()) {
      // Inside a character class a slash is literal, so /[/]/ ends at its third slash.
      bool in_class = false;
      for (i_++; i_ < n && text_[i_] != '\n'; i_++) {
        if (text_[i_] == '\\') {
          i_++;
        } else if (text_[i_] == '[') {
          in_class = true;
        } else if (text_[i_] == ']') {
          in_class = false;
        } else if (text_[i_] == '/' && !in_class) {
          break;
        }
      }
      i_++;
      while (i_ < n && isIdentifierPart(static_cast<unsigned char>(text_[i_]))) i_++;
      // A fixed text stands for the expression and its flags.
      return emit({Token::Kind::other, "/re/"});
    } else if (c == '{') {
      braces_.push_back(false);
      return emit({Token::Kind::punctuator, text_.substr(i_++, 1)});
    } else if (c == '}') {
      i_++;
      if (!braces_.empty() && braces_.back()) {
        braces_.pop_back();
        in_template_ = true;
        return emit({Token::Kind::punctuator, ")"});
      }
      // A "}" with no open brace leaves the empty stack alone.
      if (!braces_.empty()) braces_.pop_back();
      return emit({Token::Kind::punctuator, "}"});
    } else {
      std::string_view rest = text_.substr(i_);
      size_t len = 1;
      // Three-character forms are tried first, or "===" would split into "==" and "=".
      if (rest.starts_with("...") || rest.starts_with("===") || rest.starts_with("!==")) {
        len = 3;
      } else if (rest.starts_with("==") || rest.starts_with("!=") || rest.starts_with("=>") ||
                 rest.starts_with("<=") || rest.starts_with(">=")) {
        len = 2;
      }
      i_ += len;
      return emit({Token::Kind::punctuator, rest.substr(0, len)});
    }
  }
  return std::nullopt;
}

// The tokens hold views into `text`, which must outlive them.
std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  TokenStream stream(text);
  while (std::optional<Token> t = stream.next()) tokens.push_back(*t);
  return tokens;
}

}  // namespace qir::linker
