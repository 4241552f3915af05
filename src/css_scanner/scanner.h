#pragma once
// The stylesheet scanner: walks CSS text one UTF-8 code point at a time and
// offers the few reads that finding `@import` and `url()` references needs
// (quoted strings, unquoted URL bodies, escapes, `//` comments). Everything
// else is left to the caller to copy as it is. Nothing is copied or
// allocated: every result is a slice of the source's contents, valid while
// the source is. Malformed input is reported to the log, never fatal.

#include <cstdint>
#include <optional>
#include <string_view>

#include "logger/logger.h"

namespace qir::css_scanner {

/// How a referenced path was quoted.
enum class CSSQuote : uint8_t { none = 0, double_ = 1, single = 2 };

/// A path as written in a stylesheet.
struct CSSTextContent {
  CSSQuote quote = CSSQuote::none;
  /// Escapes not decoded, quotes not included.
  std::string_view text;
  /// False for a malformed `url(` body.
  bool valid = true;
  bool has_escape = false;
};

/// The code point value that marks the end of the input.
inline constexpr int32_t kEnd = -1;
/// What a byte that cannot start a UTF-8 sequence reads as.
inline constexpr int32_t kReplacement = 0xFFFD;

class Scanner {
 public:
  Scanner(const logger::Source& source, logger::Log& log) : log(&log), source(&source) {}

  /// Offset just after the current code point.
  size_t current = 0;
  /// Where the current piece of work began (the start of the ranges of
  /// unterminated strings and of `//` warnings).
  size_t start = 0;
  /// Offset of the current code point.
  size_t end = 0;
  logger::Log* log;
  /// The scanning loop's: the last code point belongs to a name (a letter,
  /// a digit, '-', '_', a non-ASCII code point or an escape; '@' and '#'
  /// begin one), so a `url(` there ends a longer name, another function.
  bool after_name = false;
  const logger::Source* source;
  /// The current code point; kEnd at the end of the input.
  int32_t codepoint = kEnd;
  /// Line feeds stepped onto so far.
  size_t newline_count = 0;

  /// Advances to the next code point. A byte that cannot start a sequence
  /// (or starts one cut off by the end) is one kReplacement; a sequence with
  /// bad continuation bytes, an overlong form or a surrogate reads as 0.
  void step();
  /// On an opening quote: the text up to the matching quote, the scanner
  /// left after it. Nothing (after reporting it) for a string that a raw
  /// line break or the end of input cuts off.
  std::optional<std::string_view> consumeString(int32_t quote);
  /// After `url(`, on the first code point of the body (not a quote): the
  /// body up to its `)`, the scanner left after it.
  CSSTextContent consumeURL();
  /// On a backslash: whether a whole code point follows it.
  bool isValidEscape() const;
  /// On a backslash that isValidEscape accepted: steps over the escape.
  void consumeEscape();
  /// After `//`: steps to the tab, line break or end that ends the comment
  /// and warns that CSS has no such comments.
  void consumeToEndOfSingleLineComment();

  std::string_view contents() const { return source->contents; }

 private:
  void error(size_t at, size_t len, std::string_view text);
};

/// Tab, line feed, form feed, carriage return, space.
constexpr bool isWhitespace(int32_t c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

/// A code point that a CSS name goes on with: a letter, a digit, '-', '_',
/// a backslash (an escape) or anything beyond ASCII.
constexpr bool continuesName(int32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '\\' || c >= 0x80;
}

}  // namespace qir::css_scanner
