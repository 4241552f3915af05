/*
 * Walks stylesheet text by code point and slices out the strings and URL bodies the scanning loop
 * needs. Every read rests on `step`, which leaves `end` at the first byte of the current code
 * point and `current` just past it, so a slice cut at `end` leaves that code point out. A new
 * scanner holds kEnd without having read anything, so `step` has to run once before the other
 * reads. Each read leaves the scanner on the code point where the loop goes on.
 */
#include "css_scanner/scanner.h"

namespace qir::css_scanner {

namespace {

/// The sequence length a lead byte announces; 0 for a byte that cannot lead.
constexpr size_t sequenceLength(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

constexpr bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

/// The code point of the `len` bytes at `p` (len 2 to 4, all present); 0
/// for bad continuation bytes, overlong forms, surrogates and values past
/// U+10FFFF.
int32_t decode(const unsigned char* p, size_t len) {
  for (size_t i = 1; i < len; i++)
    if (!isContinuation(p[i])) return 0;
  int32_t v;
  switch (len) {
    case 2:
      v = ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
      // Overlong: C0 AF gives 0x2F, which one byte could hold, so it reads as 0.
      return v < 0x80 ? 0 : v;
    case 3:
      v = ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      return v < 0x800 || (v >= 0xD800 && v <= 0xDFFF) ? 0 : v;
    default:
      v = ((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
      return v < 0x10000 || v > 0x10FFFF ? 0 : v;
  }
}

constexpr bool isHexDigit(int32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// 0 counts as non-printable, so a sequence that `decode` refused makes an unquoted URL malformed.
// kEnd is negative and stays out.
constexpr bool isNonPrintable(int32_t c) {
  return (c >= 0 && c <= 8) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

}  // namespace

void Scanner::step() {
  std::string_view text = contents();
  size_t p = current;
  end = p;
  if (p >= text.size()) {
    // `current` is not moved, so stepping again at the end is harmless and gives kEnd again.
    codepoint = kEnd;
    return;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t len = sequenceLength(bytes[p]);
  if (len == 0 || p + len > text.size()) {
    // Not the end of the stylesheet: one replacement character, and the
    // scan goes on with the next byte.
    codepoint = kReplacement;
    // One byte only: E2 82 at the very end gives two replacement characters, not one.
    current = p + 1;
    return;
  }
  current = p + len;
  codepoint = len == 1 ? bytes[p] : decode(bytes + p, len);
  if (codepoint == '\n') newline_count++;
}

void Scanner::error(size_t at, size_t len, std::string_view text) {
  (void)log->addRangeError(source, logger::Range{logger::Loc{static_cast<int32_t>(at)}, static_cast<int32_t>(len)},
                           text);
}

std::optional<std::string_view> Scanner::consumeString(int32_t quote) {
  size_t s = current;
  step();
  for (;;) {
    if (codepoint == quote) {
      std::string_view text = contents().substr(s, end - s);
      step();
      return text;
    }
    switch (codepoint) {
      case '\\':
        step();
        // An escaped CR LF is one line break. Without the second step the line feed would reach
        // the cases below and cut the string off.
        if (codepoint == '\r') {
          step();
          if (codepoint == '\n') step();
          continue;
        }
        // Steps over the escaped code point unseen, so `\"` does not close the string. The end is
        // left for the loop to report.
        if (codepoint != kEnd) step();
        continue;
      case '\n':
      case '\f':
      case '\r':
      case kEnd:
        error(start, current - start, "Unterminated string token");
        end = current;
        return std::nullopt;
      default: step();
    }
  }
}

// Only peeks at the bytes from `current` on; the scanner does not move.
bool Scanner::isValidEscape() const {
  if (codepoint != '\\') return false;
  std::string_view text = contents();
  if (current >= text.size()) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t len = sequenceLength(bytes[current]);
  if (len == 0 || current + len > text.size()) return false;
  return len == 1 || decode(bytes + current, len) != 0;
}

void Scanner::consumeEscape() {
  step();
  if (isHexDigit(codepoint)) {
    for (int i = 0; i < 5 && isHexDigit(codepoint); i++) step();
    // One whitespace after the hex digits belongs to the escape: `\41 b` leaves the scanner on
    // 'b'.
    if (isWhitespace(codepoint)) step();
    return;
  }
  if (codepoint != kEnd) step();
}

CSSTextContent Scanner::consumeURL() {
  size_t s = end;
  bool has_escape = false;
  constexpr std::string_view kUnclosed = "Expected \")\" to end URL token";
  auto bad = [&]() {
    // Skip what is left of the malformed body, escaped ')' included.
    for (;;) {
      if (codepoint == ')' || codepoint == kEnd) break;
      if (codepoint == '\\') {
        has_escape = true;
        if (isValidEscape()) {
          consumeEscape();
          continue;
        }
      }
      step();
    }
    // Moves past the ')' so that the caller goes on behind the malformed body; at the end of input
    // it changes nothing.
    step();
    return CSSTextContent{CSSQuote::none, contents().substr(s, end - s), false, has_escape};
  };
  for (;;) {
    switch (codepoint) {
      case ')': {
        std::string_view text = contents().substr(s, end - s);
        step();
        return CSSTextContent{CSSQuote::none, text, true, has_escape};
      }
      case kEnd:
        error(end, 0, kUnclosed);
        return CSSTextContent{CSSQuote::none, {}, true, has_escape};
      case '\t':
      case '\n':
      case '\f':
      case '\r':
        while (isWhitespace(codepoint)) step();
        // Whitespace begun by a tab or line break may only lead up to the ')'; anything else after
        // it makes the body malformed.
        if (codepoint == ')') {
          std::string_view text = contents().substr(s, end - s);
          step();
          return CSSTextContent{CSSQuote::none, text, true, has_escape};
        }
        error(end, 0, kUnclosed);
        return bad();
      case '"':
      case '\'':
      case '(':
        error(s, end - s, kUnclosed);
        return bad();
      case '\\':
        has_escape = true;
        if (isValidEscape()) {
          consumeEscape();
          continue;
        }
        error(end, 0, kUnclosed);
        return bad();
      default:
        if (isNonPrintable(codepoint)) {
          error(s, 1, "Invalid escape");
          return bad();
        }
        step();
    }
  }
}

// The code point that ends the comment stays current, for the scanning loop to handle. Stepping
// over the text here keeps a `url()` in it from being taken for a reference.
void Scanner::consumeToEndOfSingleLineComment() {
  while (codepoint != '\t' && codepoint != '\n' && codepoint != '\f' && codepoint != '\r' && codepoint != kEnd) step();
  (void)log->addRangeWarning(
      source, logger::Range{logger::Loc{static_cast<int32_t>(start)}, static_cast<int32_t>(end - start)},
      "Comments in CSS use \"/* ... */\" instead of \"//\"");
}

}  // namespace qir::css_scanner
