#pragma once
// Byte-string helpers over std::string_view: concatenation, ASCII case
// folding and comparison, and the UTF-8 / UTF-16 conversions that the
// lexer, the syntax tree and the printer share.
//
// UTF-16 to UTF-8 works unit by unit: a high surrogate directly followed by
// a low surrogate is one code point of four bytes; any other unit, a lone
// surrogate included, is the one to three bytes of its own value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "global/error.h"

namespace qir::string_immutable {

/// `first` followed by `second`, in a new string.
Result<std::string> cat(std::string_view first, std::string_view second);

/// Whether the UTF-16 text spells the same text as the UTF-8 bytes.
bool utf16EqlString(std::u16string_view utf16, std::string_view utf8);

/// Writes the UTF-8 form of `codePoint` (up to 0x10FFFF; surrogates are
/// written as three bytes of their own value) into `out`; returns the
/// number of bytes (1..4), or 0 for a value above 0x10FFFF.
size_t encodeUtf8(uint32_t codePoint, char out[4]);

/// The number of UTF-8 bytes the UTF-16 text converts to.
size_t utf8LengthOfUtf16(std::u16string_view utf16);

/// Appends the UTF-8 form of the UTF-16 text.
void appendUtf16AsUtf8(std::string& out, std::u16string_view utf16);
/// The UTF-8 form of the UTF-16 text.
std::string utf16ToUtf8(std::u16string_view utf16);

/// Appends one code point as UTF-16 (a surrogate pair above 0xFFFF).
void appendCodePointUtf16(std::u16string& out, uint32_t codePoint);

/// One decoded UTF-8 sequence: its code point and byte length. Invalid
/// sequences (bad continuation, overlong, surrogate, above 0x10FFFF,
/// truncated) give `valid` false, code point 0xFFFD and length 1.
struct DecodedCodePoint {
  uint32_t codePoint;
  uint8_t length;
  bool valid;
};
/// Decodes the sequence at `text[at]` (at < text.size()).
DecodedCodePoint decodeUtf8(std::string_view text, size_t at);

/// Whether every sequence of `text` decodes (see decodeUtf8).
bool isValidUtf8(std::string_view text);

/// The UTF-16 form of UTF-8 text; invalid sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);

/// Whether every byte is below 0x80.
bool isAllAscii(std::string_view text);

constexpr char toLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr char toUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

/// Equal when the bytes are equal after folding ASCII letters.
constexpr bool eqlCaseInsensitiveAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (toLowerAscii(a[i]) != toLowerAscii(b[i])) return false;
  }
  return true;
}
/// Whether `text` begins with `prefix`, ASCII letters folded.
constexpr bool hasPrefixCaseInsensitiveAscii(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && eqlCaseInsensitiveAscii(text.substr(0, prefix.size()), prefix);
}
/// Whether `text` ends with `suffix`, ASCII letters folded.
constexpr bool hasSuffixCaseInsensitiveAscii(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         eqlCaseInsensitiveAscii(text.substr(text.size() - suffix.size()), suffix);
}

/// Lower-cases ASCII letters of `text` into `buffer` (of `capacity`
/// bytes); returns the written text, or an empty view with `fits` false
/// when the text is longer than the buffer.
std::string_view copyLowercaseAscii(std::string_view text, char* buffer, size_t capacity, bool& fits);
/// `text` with ASCII letters lower-cased.
std::string toLowerAsciiString(std::string_view text);

/// Whether two UTF-16 texts hold the same units.
constexpr bool utf16Eql(std::u16string_view a, std::u16string_view b) { return a == b; }

/// Whether the UTF-16 text equals the ASCII text unit by byte (false when
/// `ascii` holds a non-ASCII byte at a place the UTF-16 text differs).
constexpr bool utf16EqlAscii(std::u16string_view utf16, std::string_view ascii) {
  if (utf16.size() != ascii.size()) return false;
  for (size_t i = 0; i < ascii.size(); i++) {
    if (utf16[i] != static_cast<unsigned char>(ascii[i]) || static_cast<unsigned char>(ascii[i]) >= 0x80) return false;
  }
  return true;
}

}  // namespace qir::string_immutable

namespace qir {
/// Short name for the string helpers.
namespace strings = string_immutable;
}  // namespace qir
