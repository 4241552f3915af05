#pragma once
// Which characters make a JavaScript identifier: `$`, `_`, and the Unicode
// properties ID_Start and ID_Continue (with U+200C and U+200D), read from
// ICU. The lexer and the printer share these, each with an ASCII fast path
// of its own in front.

#include <cstdint>
#include <string_view>

namespace qir::string_immutable {

/// Whether code point `c` may start an identifier.
bool isIdentifierStart(int32_t c);
/// Whether code point `c` may continue one.
bool isIdentifierContinue(int32_t c);
/// The same two tests for code points from U+0080 on.
bool isNonAsciiIdentifierStart(int32_t c);
bool isNonAsciiIdentifierContinue(int32_t c);
/// Whether the UTF-8 `text` is an identifier written without escapes: not
/// empty, an identifier start followed by identifier parts. Malformed UTF-8
/// is none.
bool isIdentifierText(std::string_view text);

}  // namespace qir::string_immutable
