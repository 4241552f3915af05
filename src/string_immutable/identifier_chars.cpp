/*
 * Sorts code points into identifier starts and parts: ASCII is settled by range tests and the rest
 * by ICU. The text check decodes UTF-8 and puts each code point through the same tests.
 */
#include "string_immutable/identifier_chars.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace qir::string_immutable {

bool isNonAsciiIdentifierStart(int32_t c) { return u_hasBinaryProperty(c, UCHAR_ID_START); }

bool isNonAsciiIdentifierContinue(int32_t c) {
  // The two joiners lack ID_Continue, yet JavaScript allows them after the first character.
  return c == 0x200C || c == 0x200D || u_hasBinaryProperty(c, UCHAR_ID_CONTINUE);
}

bool isIdentifierStart(int32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
  return isNonAsciiIdentifierStart(c);
}

bool isIdentifierContinue(int32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_';
  return isNonAsciiIdentifierContinue(c);
}

bool isIdentifierText(std::string_view text) {
  if (text.empty()) return false;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    bool first = i == 0;
    UChar32 c;
    // U8_NEXT moves i past the sequence, so the first-character test has to be taken before it.
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;  // malformed
    if (first ? !isIdentifierStart(c) : !isIdentifierContinue(c)) return false;
  }
  return true;
}

}  // namespace qir::string_immutable
