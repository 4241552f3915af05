// UTF-8 decoding and encoding shared by the lexer and its text operations,
// the identifier tests used on finished text, and message formatting.

#include <cstring>

#include "js_lexer/lexer.h"

namespace qir::js_lexer {

// Turns UTF-8 bytes into code points and UTF-16 text back into UTF-8, and builds on that decoding
// to measure identifiers in source text. decodeUTF8 reads p[0] before any check, so callers must
// pass at least one byte; nextCodepoint tests for the end first and then moves on by the width it
// gets back. rangeOfIdentifier walks source text through that iterator. In the other direction,
// appendCodepoint builds UTF-16 and utf16AppendTo joins its surrogate pairs again while encoding.
// formatMessage stands apart and works on plain bytes.
int32_t decodeUTF8(const char* p, const char* end, uint8_t& width) {
  auto b0 = static_cast<unsigned char>(p[0]);
  if (b0 < 0x80) {
    width = 1;
    return b0;
  }
  // A malformed sequence of any kind reads as U+FFFD and moves one byte, so
  // that one bad byte neither ends the input nor swallows good text after it.
  width = 1;
  size_t avail = static_cast<size_t>(end - p);
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (avail < 2) return kReplacementChar;
    auto b1 = static_cast<unsigned char>(p[1]);
    if ((b1 & 0xC0) != 0x80) return kReplacementChar;
    width = 2;
    return ((b0 & 0x1F) << 6) | (b1 & 0x3F);
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (avail < 3) return kReplacementChar;
    auto b1 = static_cast<unsigned char>(p[1]), b2 = static_cast<unsigned char>(p[2]);
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return kReplacementChar;
    int32_t c = ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
    // The lead byte alone does not rule out overlong forms or surrogates: E0 80 80 gives 0 and ED
    // A0 80 gives 0xD800.
    if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return kReplacementChar;
    width = 3;
    return c;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (avail < 4) return kReplacementChar;
    auto b1 = static_cast<unsigned char>(p[1]), b2 = static_cast<unsigned char>(p[2]),
         b3 = static_cast<unsigned char>(p[3]);
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80 || (b3 & 0xC0) != 0x80) return kReplacementChar;
    int32_t c = ((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F);
    // F0 80 80 80 is overlong, and F4 90 80 80 gives 0x110000, one past the last code point.
    if (c < 0x10000 || c > 0x10FFFF) return kReplacementChar;
    width = 4;
    return c;
  }
  return kReplacementChar;
}

int32_t CodepointIterator::nextCodepoint() {
  if (i >= bytes.size()) {
    // A zero width keeps `i - width` equal to the text's end here too.
    width = 0;
    c = -1;
    return -1;
  }
  c = decodeUTF8(bytes.data() + i, bytes.data() + bytes.size(), width);
  i += width;
  return c;
}

// Line terminators (0x0A, 0x0D, 0x2028, 0x2029) give false, so callers must test for them
// separately.
bool isWhitespace(int32_t c) {
  switch (c) {
    case 0x09: case 0x0B: case 0x0C: case 0x20: case 0xA0: case 0x1680:
    case 0x2000: case 0x2001: case 0x2002: case 0x2003: case 0x2004: case 0x2005:
    case 0x2006: case 0x2007: case 0x2008: case 0x2009: case 0x200A:
    case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return false;
  }
}

bool isIdentifier(std::string_view text) { return string_immutable::isIdentifierText(text); }

Range rangeOfIdentifier(std::string_view contents, Loc loc) {
  if (loc.start < 0 || static_cast<size_t>(loc.start) >= contents.size()) return Range{loc, 0};
  std::string_view text = contents.substr(static_cast<size_t>(loc.start));
  CodepointIterator it(text);
  int32_t c = it.nextCodepoint();
  if (c == '#') {
    c = it.nextCodepoint();
    if (c == -1) return Range{loc, 1};
  }
  // A backslash may begin an identifier as an escape. After a `#`, this tests the character behind
  // it, so `#1` gives length 0.
  if (!isIdentifierStart(c) && c != '\\') return Range{loc, 0};
  size_t endAt = text.size();
  for (;;) {
    if (c == '\\') {
      // A braced escape may hold characters that are no identifier
      // characters; skip it whole.
      if (text.substr(it.i, 2) == "u{") {
        size_t close = text.find('}', it.i);
        it.i = close == std::string_view::npos ? text.size() : close + 1;
      }
    } else if (!isIdentifierContinue(c)) {
      // The iterator has passed the character that ended the name, so its width comes off: `ab+`
      // stops with i at 3 and gives 2.
      endAt = it.i - it.width;
      break;
    }
    c = it.nextCodepoint();
    if (c == -1) break;
  }
  return Range{loc, static_cast<int32_t>(endAt)};
}

void appendCodepoint(std::u16string& out, int32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // 0x1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + ((c >> 10) & 0x3FF)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

void utf16AppendTo(std::u16string_view text, std::string& out) {
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t c = text[i];
    // An unpaired surrogate stays as it is and takes the three-byte form below, which decodeUTF8
    // does not accept back.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i++;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

std::string utf16ToString(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  utf16AppendTo(text, out);
  return out;
}

std::string_view utf16ToString(Arena& arena, std::u16string_view text) {
  thread_local std::string scratch;
  // The buffer keeps its contents between calls on a thread, and utf16AppendTo only appends. The
  // next call overwrites it, so the returned view must come from the arena.
  scratch.clear();
  utf16AppendTo(text, scratch);
  return arena.copyString(scratch);
}

std::string formatMessage(std::string_view fmt, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(fmt.size() + 32);
  auto arg = args.begin();
  for (size_t i = 0; i < fmt.size(); i++) {
    // Arguments fill the `{s}` marks in order and are not searched for marks themselves. With `{s}
    // or {s}` and the single argument `a`, the result is `a or {s}`; surplus arguments are
    // dropped.
    if (fmt.substr(i, 3) == "{s}" && arg != args.end()) {
      out.append(*arg++);
      i += 2;
    } else {
      out.push_back(fmt[i]);
    }
  }
  return out;
}

}  // namespace qir::js_lexer
