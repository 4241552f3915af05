/*
 * Converts text between UTF-8 and UTF-16 one code point at a time, beside small ASCII and
 * concatenation helpers. Comparing, measuring and appending UTF-16 all read through nextUtf16, so
 * they pair surrogates alike. Reading UTF-8 goes through decodeUtf8, which is stricter than
 * encodeUtf8: a lone 0xD800 is written as ED A0 80, and reading that back gives three U+FFFD.
 */
#include "string_immutable/strings.h"

#include <new>

namespace qir::string_immutable {

Result<std::string> cat(std::string_view first, std::string_view second) {
  std::string out;
  size_t n = first.size() + second.size();
  if (n == 0) return out;
  try {
    out.reserve(n);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  // The reserve above covers both pieces, so neither append allocates outside the try.
  out.append(first);
  out.append(second);
  return out;
}

static bool isHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
static bool isLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

size_t encodeUtf8(uint32_t cp, char out[4]) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    // The lead byte takes the bits above the low six: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the
    // bytes C3 A9.
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  if (cp <= 0x10FFFF) {
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
  }
  return 0;
}

/// The code point starting at utf16[i] and how many units it takes.
static uint32_t nextUtf16(std::u16string_view utf16, size_t i, size_t& units) {
  uint32_t u = utf16[i];
  if (isHighSurrogate(u) && i + 1 < utf16.size() && isLowSurrogate(utf16[i + 1])) {
    units = 2;
    // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600. The largest pair gives 0x10FFFF, so encodeUtf8 never returns 0 for a value from
    // here.
    return 0x10000 + ((u - 0xD800) << 10) + (static_cast<uint32_t>(utf16[i + 1]) - 0xDC00);
  }
  units = 1;
  return u;
}

bool utf16EqlString(std::u16string_view utf16, std::string_view utf8) {
  // Every unit gives at least one byte.
  if (utf8.size() < utf16.size()) return false;
  size_t at = 0;
  for (size_t i = 0; i < utf16.size();) {
    size_t units;
    uint32_t cp = nextUtf16(utf16, i, units);
    i += units;
    char enc[4];
    size_t n = encodeUtf8(cp, enc);
    // at never passes the end of utf8, so the subtraction cannot wrap.
    if (utf8.size() - at < n) return false;
    for (size_t k = 0; k < n; k++) {
      if (utf8[at + k] != enc[k]) return false;
    }
    at += n;
  }
  return at == utf8.size();
}

size_t utf8LengthOfUtf16(std::u16string_view utf16) {
  size_t n = 0;
  for (size_t i = 0; i < utf16.size();) {
    size_t units;
    uint32_t cp = nextUtf16(utf16, i, units);
    i += units;
    // These limits must match those of encodeUtf8, or the room reserved by appendUtf16AsUtf8 is no
    // longer exact.
    n += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  }
  return n;
}

void appendUtf16AsUtf8(std::string& out, std::u16string_view utf16) {
  out.reserve(out.size() + utf8LengthOfUtf16(utf16));
  for (size_t i = 0; i < utf16.size();) {
    size_t units;
    uint32_t cp = nextUtf16(utf16, i, units);
    i += units;
    char enc[4];
    // Both arguments are evaluated before append reads enc, so the bytes are there in whichever
    // order that happens.
    out.append(enc, encodeUtf8(cp, enc));
  }
}

std::string utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  appendUtf16AsUtf8(out, utf16);
  return out;
}

void appendCodePointUtf16(std::u16string& out, uint32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
    return;
  }
  // U+1F600 leaves 0xF600 after the subtraction, so the halves are D83D and DE00. The low half
  // needs no subtraction, since 0x10000 has no bits in the low ten.
  out.push_back(static_cast<char16_t>(0xD800 + (((cp - 0x10000) >> 10) & 0x3FF)));
  out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

DecodedCodePoint decodeUtf8(std::string_view text, size_t at) {
  // Length 1 lets a caller step over just the bad byte and try again at the next one.
  const DecodedCodePoint bad{0xFFFD, 1, false};
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(at);
  if (b0 < 0x80) return {b0, 1, true};
  size_t len;
  uint32_t cp;
  // The smallest code point that needs len bytes; anything below it is overlong, as C0 80, which
  // decodes to 0.
  uint32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return bad;
  }
  if (text.size() - at < len) return bad;
  for (size_t k = 1; k < len; k++) {
    unsigned char b = byte(at + k);
    if ((b & 0xC0) != 0x80) return bad;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return bad;
  return {cp, static_cast<uint8_t>(len), true};
}

std::u16string utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // No byte yields more than one unit (four bytes make two, a bad byte makes one), so this room is
  // enough.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    DecodedCodePoint d = decodeUtf8(utf8, i);
    appendCodePointUtf16(out, d.codePoint);
    i += d.length;
  }
  return out;
}

bool isValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    DecodedCodePoint d = decodeUtf8(text, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

bool isAllAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The returned view points into buffer and lasts only as long as it does. When the text does not
// fit, buffer is left untouched.
std::string_view copyLowercaseAscii(std::string_view text, char* buffer, size_t capacity, bool& fits) {
  if (text.size() > capacity) {
    fits = false;
    return {};
  }
  fits = true;
  for (size_t i = 0; i < text.size(); i++) buffer[i] = toLowerAscii(text[i]);
  return {buffer, text.size()};
}

std::string toLowerAsciiString(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = toLowerAscii(c);
  return out;
}

}  // namespace qir::string_immutable
