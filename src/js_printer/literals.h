#pragma once
// The printer's leaf operations on literal data: the quote of a string, the
// escaping of string contents (UTF-16 or UTF-8), the text of a non-negative
// number, identifiers held as UTF-16. Whatever quote is chosen, the printed
// literal has the value of the original.

#include <string_view>

#include "js_ast/ast.h"
#include "js_printer/writer.h"

namespace qir::js_printer {

/// The cheapest quote of a string: '"', '\'' or '`'.
char bestQuoteCharForEString(const js_ast::E::String& s);
/// The same rule over UTF-8 text; '`' only when `allow_backtick`.
char bestQuoteCharForUTF8(std::string_view text, bool allow_backtick);

/// The escaped contents of a string literal for quote `q`, without quotes;
/// the UTF-8 form is taken as the value (backslashes are characters).
void printStringContent(WriterBase& w, const js_ast::E::String& s, char q);
/// UTF-16 units escaped for quote `q`.
void printQuotedUTF16(WriterBase& w, std::u16string_view text, char q);
/// Raw literal text (escapes already written as in the source): only `q`
/// (and `${` under a backtick) gets a backslash; an existing backslash
/// escape is copied as it stands.
void printUTF8StringEscapedQuotes(WriterBase& w, std::string_view text, char q);
/// A decoded UTF-8 value escaped for `q`: backslash, the quote, line breaks
/// and, under a backtick, `${`.
void printUTF8ValueEscaped(WriterBase& w, std::string_view text, char q);
/// Quote, the decoded value escaped, quote (import paths, clause names,
/// member names).
void printQuotedUTF8(WriterBase& w, std::string_view text, bool allow_backtick);
/// Text that is not an escaped literal (JSX text and attribute values): a
/// backslash, line feed, CR, U+2028 and U+2029 are escaped besides the quote.
void printRawTextEscaped(WriterBase& w, std::string_view text, char q);

/// A finite, non-negative number as Number.prototype.toString writes it.
void printNonNegativeFloat(WriterBase& w, double v);
/// The UTF-8 bytes of an identifier held as UTF-16; an unpaired surrogate
/// ends it.
void printIdentifierUTF16(WriterBase& w, std::u16string_view name);

/// An identifier start followed by identifier parts, as the lexer reads
/// them; the empty text is no identifier.
bool isIdentifierUTF8(std::string_view text);
/// The same rule over UTF-16 units.
bool isIdentifierUTF16(std::u16string_view text);

/// "$" and the module id in lower-case hex without leading zeros.
void printLoaderName(WriterBase& w, uint32_t module_id);

}  // namespace qir::js_printer
