// Escape decoding of string, template and identifier text into UTF-16.

#include "js_lexer/lexer.h"

namespace qir::js_lexer {

namespace {
inline int hexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

Result<void> Lexer::decodeEscapeSequences(uint32_t textStart, std::string_view text, std::u16string& out,
                                          bool allowLegacyOctal) {
  const char* data = text.data();
  const size_t n = text.size();
  // Plain ASCII runs are widened in bulk: every byte of the text yields at
  // most one unit, so `out` is sized for the whole text up front and cut to
  // what was written at the end.
  const size_t base = out.size();
  out.resize(base + n);
  char16_t* d = out.data() + base;
  size_t w = 0;  // units written
  struct Trim {
    std::u16string& out;
    size_t base;
    size_t& w;
    ~Trim() { out.resize(base + w); }
  } trim{out, base, w};
  auto put = [&](char16_t u) { d[w++] = u; };
  auto putCodepoint = [&](int32_t cp) {
    if (cp < 0x10000) {
      d[w++] = static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      d[w++] = static_cast<char16_t>(0xD800 + ((cp >> 10) & 0x3FF));
      d[w++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  };
  size_t i = 0;
  while (i < n) {
    auto c = static_cast<unsigned char>(data[i]);
    if (c != '\\' && c != '\r' && c < 0x80) {
      size_t runEnd = i + 1;
      while (runEnd < n) {
        auto b = static_cast<unsigned char>(data[runEnd]);
        if (b == '\\' || b == '\r' || b >= 0x80) break;
        runEnd++;
      }
      for (size_t k = i; k < runEnd; k++) d[w++] = static_cast<unsigned char>(data[k]);
      i = runEnd;
      continue;
    }
    if (c == '\r') {
      // CR LF and a lone CR both become one LF.
      put(u'\n');
      i++;
      if (i < n && data[i] == '\n') i++;
      continue;
    }
    if (c != '\\') {
      uint8_t width;
      putCodepoint(decodeUTF8(data + i, data + n, width));
      i += width;
      continue;
    }

    size_t escapeStart = i;
    i++;
    if (i >= n) break;  // a backslash at the very end contributes nothing
    auto e = static_cast<unsigned char>(data[i]);
    i++;
    switch (e) {
      case '0':
        // `\0` not followed by a digit is U+0000; with a digit it is a
        // legacy octal escape.
        if (!(i < n && data[i] >= '0' && data[i] <= '9')) {
          if (json.is_json) return syntaxError(kJsonEscapeMessage);
          put(u'\0');
          break;
        }
        [[fallthrough]];
      case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
        // Only sloppy strings have these; the parser decides whether the
        // code is strict, so the lexer decodes them and says where.
        if (!allowLegacyOctal) return syntaxError(json.is_json ? kJsonEscapeMessage : kInvalidEscapeMessage);
        if (legacy_octal_escape_loc < 0) legacy_octal_escape_loc = static_cast<int32_t>(textStart + escapeStart);
        if (e >= '8') {
          put(static_cast<char16_t>(e));
          break;
        }
        // Up to three octal digits, the value below 256: `\377`, `\40`, `\08`.
        unsigned value = static_cast<unsigned>(e - '0');
        size_t maxDigits = e <= '3' ? 2 : 1;
        for (size_t k = 0; k < maxDigits && i < n && data[i] >= '0' && data[i] <= '7'; k++, i++)
          value = value * 8 + static_cast<unsigned>(data[i] - '0');
        put(static_cast<char16_t>(value));
        break;
      }
      case 'b': put(u'\b'); break;
      case 'f': put(u'\f'); break;
      case 'n': put(u'\n'); break;
      case 'r': put(u'\r'); break;
      case 't': put(u'\t'); break;
      case 'v':
        if (json.is_json) return syntaxError(kJsonEscapeMessage);
        put(u'\v');
        break;
      case '\n':
        if (json.is_json) return syntaxError(kJsonEscapeMessage);
        break;
      case '\r':
        if (json.is_json) return syntaxError(kJsonEscapeMessage);
        if (i < n && data[i] == '\n') i++;
        break;
      case 'x': {
        if (json.is_json) return syntaxError(kJsonEscapeMessage);
        if (i + 2 > n) return syntaxError(kInvalidEscapeMessage);
        int h = hexDigit(static_cast<unsigned char>(data[i]));
        int l = hexDigit(static_cast<unsigned char>(data[i + 1]));
        if (h < 0 || l < 0) return syntaxError(kInvalidEscapeMessage);
        put(static_cast<char16_t>(h * 16 + l));
        i += 2;
        break;
      }
      case 'u': {
        if (i < n && data[i] == '{') {
          if (json.is_json) return syntaxError(kJsonEscapeMessage);
          i++;
          uint32_t value = 0;
          bool anyDigit = false;
          bool closed = false;
          while (i < n) {
            auto d = static_cast<unsigned char>(data[i]);
            if (d == '}') {
              if (!anyDigit) return syntaxError(kInvalidEscapeMessage);
              i++;
              closed = true;
              break;
            }
            int h = hexDigit(d);
            if (h < 0) return syntaxError(kInvalidEscapeMessage);
            anyDigit = true;
            if (value <= 0x10FFFF) value = value * 16 + static_cast<uint32_t>(h);
            i++;
          }
          if (!closed) return syntaxError(kInvalidEscapeMessage);
          if (value > 0x10FFFF) {
            addRangeError(Range{Loc{static_cast<int32_t>(textStart + escapeStart)},
                                static_cast<int32_t>(i - escapeStart)},
                          "Unicode escape sequence is out of range");
            return success();
          }
          putCodepoint(static_cast<int32_t>(value));
          break;
        }
        if (i + 4 > n) return syntaxError(kInvalidEscapeMessage);
        uint32_t value = 0;
        for (int k = 0; k < 4; k++) {
          int h = hexDigit(static_cast<unsigned char>(data[i + k]));
          if (h < 0) return syntaxError(kInvalidEscapeMessage);
          value = value * 16 + static_cast<uint32_t>(h);
        }
        i += 4;
        // Lone surrogates stay as they are, so a pair written as two
        // escapes forms one character.
        put(static_cast<char16_t>(value));
        break;
      }
      default: {
        if (e >= 0x80) {
          uint8_t width;
          int32_t cp = decodeUTF8(data + i - 1, data + n, width);
          i = i - 1 + width;
          if (cp == 0x2028 || cp == 0x2029) {
            if (json.is_json) return syntaxError(kJsonEscapeMessage);
            break;  // line continuation
          }
          if (json.is_json) return syntaxError(kJsonEscapeMessage);
          putCodepoint(cp);
          break;
        }
        if (json.is_json && e != '"' && e != '/' && e != '\\') return syntaxError(kJsonEscapeMessage);
        put(static_cast<char16_t>(e));
        break;
      }
    }
  }
  return success();
}

}  // namespace qir::js_lexer
