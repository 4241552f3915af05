/*
 * Writes JavaScript strings, numbers and names as source text through a writer. A string takes two
 * steps that share the quote character: counting picks the delimiter that needs the fewest
 * escapes, then an escaper writes the content for that same delimiter. Apart from printQuotedUTF8,
 * the string printers leave the delimiters themselves to the caller. UTF-8 text is copied in runs,
 * interrupted where an escape is due, while UTF-16 text is converted unit by unit. The identifier
 * checks decide whether a name can stand bare, as after a dot.
 */
#include "js_printer/literals.h"

#include "js_ast/number_text.h"
#include "string_immutable/identifier_chars.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace qir::js_printer {

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

// The number of escapes each delimiter would cost: `d` for double quotes, `s` for single quotes,
// `b` for backticks.
struct QuoteCounts {
  size_t d = 0, s = 0, b = 0;
};

template <class C>
QuoteCounts countQuotes(const C* p, size_t n) {
  QuoteCounts c;
  for (size_t i = 0; i < n; i++) {
    switch (p[i]) {
      case '"': c.d++; break;
      case '\'': c.s++; break;
      case '`': c.b++; break;
      case '$':
        // `${` would open a substitution in a template literal, so it costs the backtick one
        // escape; a lone `$` costs nothing.
        if (i + 1 < n && p[i + 1] == '{') c.b++;
        break;
      default: break;
    }
  }
  return c;
}

// Takes the lowest count. Ties go to the double quote first, then the single quote, and the
// backtick must be strictly better. With d=2, s=1, b=0 the result is a backtick if allowed,
// otherwise a single quote.
char chooseQuote(QuoteCounts c, bool allow_backtick) {
  if (c.s < c.d) return allow_backtick && c.b < c.s ? '`' : '\'';
  return allow_backtick && c.b < c.d ? '`' : '"';
}

// Encodes by range into one to four bytes: U+20AC falls in the three-byte range and becomes E2 82
// AC. Surrogates must be joined or escaped by the caller, since the function does not check for
// them.
void writeUTF8CodePoint(WriterBase& w, uint32_t cp) {
  char buf[4];
  size_t n;
  if (cp < 0x80) {
    buf[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (cp >> 6));
    buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (cp >> 18));
    buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  w.writeAll(std::string_view(buf, n));
}

void writeUnicodeEscape(WriterBase& w, uint32_t unit) {
  char buf[6] = {'\\', 'u', kHexUpper[(unit >> 12) & 0xF], kHexUpper[(unit >> 8) & 0xF], kHexUpper[(unit >> 4) & 0xF],
                 kHexUpper[unit & 0xF]};
  w.writeAll(std::string_view(buf, 6));
}

constexpr bool isIdStart(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
constexpr bool isIdPart(uint32_t c) { return isIdStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

// Counts in whichever form the string is stored. The same character must then be handed to
// printStringContent, or its quotes would be escaped for the wrong delimiter.
char bestQuoteCharForEString(const js_ast::E::String& s) {
  QuoteCounts c = s.isUTF8() ? countQuotes(s.utf8.data(), s.utf8.size()) : countQuotes(s.value.data(), s.value.size());
  return chooseQuote(c, true);
}

char bestQuoteCharForUTF8(std::string_view text, bool allow_backtick) {
  return chooseQuote(countQuotes(text.data(), text.size()), allow_backtick);
}

void printStringContent(WriterBase& w, const js_ast::E::String& s, char q) {
  if (!s.utf8.empty()) {
    // The UTF-8 form is the string's value (the lexer decodes every literal
    // with an escape), and JSX text keeps its backslashes as characters: the
    // value is escaped in full so that it survives any quote.
    printUTF8ValueEscaped(w, s.utf8, q);
  } else {
    printQuotedUTF16(w, s.value, q);
  }
}

void printQuotedUTF16(WriterBase& w, std::u16string_view text, char q) {
  size_t n = text.size();
  for (size_t i = 0; i < n; i++) {
    uint32_t c = text[i];
    switch (c) {
      case 0:
        // `\0` followed by a digit would read as an octal escape, which strict mode and templates
        // reject; `\x00` has a fixed length and cannot absorb the digit.
        if (i + 1 < n && text[i + 1] >= '0' && text[i + 1] <= '9')
          w.writeAll("\\x00");
        else
          w.writeAll("\\0");
        continue;
      case 7: w.writeAll("\\x07"); continue;
      case 8: w.writeAll("\\b"); continue;
      case 10:
        // A template literal may span lines, so the newline stays as it is; in the other quotes it
        // would end the literal.
        if (q == '`')
          w.writeByte('\n');
        else
          w.writeAll("\\n");
        continue;
      case 11: w.writeAll("\\v"); continue;
      case 12: w.writeAll("\\f"); continue;
      // Escaped even inside a template, where a raw carriage return would be read back as a
      // newline.
      case 13: w.writeAll("\\r"); continue;
      case '"':
      case '\'':
      case '`':
        if (c == static_cast<uint32_t>(q)) w.writeByte('\\');
        w.writeByte(static_cast<char>(c));
        continue;
      case '$':
        if (q == '`' && i + 1 < n && text[i + 1] == '{') w.writeByte('\\');
        w.writeByte('$');
        continue;
      case '\\': w.writeAll("\\\\"); continue;
      case 0x2028: w.writeAll("\\u2028"); continue;
      case 0x2029: w.writeAll("\\u2029"); continue;
      case 0xFEFF: w.writeAll("\\uFEFF"); continue;
      default: break;
    }
    if (c < 0x80) {
      w.writeByte(static_cast<char>(c));
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. The low half is then skipped.
      uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      writeUTF8CodePoint(w, cp);
      i++;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no valid UTF-8 encoding, so it is kept as an escape.
      writeUnicodeEscape(w, c);
    } else {
      writeUTF8CodePoint(w, c);
    }
  }
}

// For text that already carries its escapes: existing backslash sequences stay untouched, and just
// the bare delimiters get a backslash. Any `q` other than a double or single quote is treated as a
// backtick.
void printUTF8StringEscapedQuotes(WriterBase& w, std::string_view text, char q) {
  if (q != '"' && q != '\'') q = '`';
  size_t runStart = 0;
  size_t n = text.size();
  for (size_t i = 0; i < n; i++) {
    char c = text[i];
    if (c == '\\') {
      i++;  // the escaped byte passes unexamined
      continue;
    }
    bool escape = c == q || (q == '`' && c == '$' && i + 1 < n && text[i + 1] == '{');
    if (!escape) continue;
    w.writeAll(text.substr(runStart, i - runStart));
    w.writeByte('\\');
    // The new run starts at the quote itself, so the quote follows the backslash with the next
    // run. `a"b` is written as `a`, a backslash, then `"b`.
    runStart = i;
  }
  w.writeAll(text.substr(runStart));
}

namespace {

/// Shared by the value and raw-text escapers: `escapeBackslash` is true for
/// both (a decoded value's backslash is a character of its own).
void printEscapedValue(WriterBase& w, std::string_view text, char q) {
  size_t runStart = 0;
  size_t n = text.size();
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // An empty replacement means the byte stays in the current run and is copied with it later.
    std::string_view rep;
    size_t skip = 1;
    switch (c) {
      case '\\': rep = "\\\\"; break;
      case '\n': rep = q == '`' ? std::string_view() : "\\n"; break;
      case '\r': rep = "\\r"; break;
      case '"': rep = q == '"' ? "\\\"" : std::string_view(); break;
      case '\'': rep = q == '\'' ? "\\'" : std::string_view(); break;
      case '`': rep = q == '`' ? "\\`" : std::string_view(); break;
      case '$': rep = q == '`' && i + 1 < n && text[i + 1] == '{' ? "\\$" : std::string_view(); break;
      case 0xE2:
        // U+2028 and U+2029 end a line inside a literal.
        if (i + 2 < n && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
          rep = static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          skip = 3;
        }
        break;
      default: break;
    }
    if (rep.empty()) continue;
    w.writeAll(text.substr(runStart, i - runStart));
    w.writeAll(rep);
    // The next run starts after the replaced bytes. For the three bytes of U+2028, `i` moves by
    // two here and by one in the loop header.
    runStart = i + skip;
    i += skip - 1;
  }
  w.writeAll(text.substr(runStart));
}

}  // namespace

void printUTF8ValueEscaped(WriterBase& w, std::string_view text, char q) { printEscapedValue(w, text, q); }

void printRawTextEscaped(WriterBase& w, std::string_view text, char q) { printEscapedValue(w, text, q); }

void printQuotedUTF8(WriterBase& w, std::string_view text, bool allow_backtick) {
  char q = bestQuoteCharForUTF8(text, allow_backtick);
  w.writeByte(q);
  printEscapedValue(w, text, q);
  w.writeByte(q);
}

// Whole numbers below 4294967295 take the integer path: 3.0 prints as `3`. Fractions, larger
// values, infinity and NaN fail the test and go to numberToText. The sign must be dealt with
// beforehand, because a negative value cannot be cast to an unsigned integer.
void printNonNegativeFloat(WriterBase& w, double v) {
  if (v < 4294967295.0 && std::floor(v) == v) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<uint64_t>(v));
    w.writeAll(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
    return;
  }
  js_ast::NumberText buf;
  w.writeAll(js_ast::numberToText(v, buf));
}

// Writes the name without escapes, joining surrogate pairs. Output ends at an unpaired surrogate,
// so the name must be well formed to come out whole.
void printIdentifierUTF16(WriterBase& w, std::u16string_view name) {
  for (size_t i = 0; i < name.size(); i++) {
    uint32_t c = name[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
        writeUTF8CodePoint(w, 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00));
        i++;
        continue;
      }
      return;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) return;
    writeUTF8CodePoint(w, c);
  }
}

/// ASCII identifier bytes: 1 may start a name, 2 may continue one.
constexpr auto kIdBytes = [] {
  struct Table {
    uint8_t v[256] = {};
  } t;
  // `a` gets 3, `5` gets 2 and `-` gets 0. Bytes from 128 up also stay 0, so they end the fast
  // scan in isIdentifierUTF8 and lead to the full check.
  for (int c = 0; c < 128; c++) t.v[c] = static_cast<uint8_t>((isIdStart(c) ? 1 : 0) | (isIdPart(c) ? 2 : 0));
  return t;
}();

bool isIdentifierUTF8(std::string_view text) {
  if (text.empty()) return false;
  // Property names are checked for every member access: plain ASCII names
  // take one table load per byte.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (!(kIdBytes.v[bytes[0]] & 1)) {
    if (bytes[0] < 0x80) return false;
  } else {
    size_t k = 1;
    while (k < text.size() && (kIdBytes.v[bytes[k]] & 2)) k++;
    if (k == text.size()) return true;
    // The scan stopped at a byte that is not in the table. In `a-b` it is ASCII and settles the
    // answer; a non-ASCII byte needs the Unicode check over the whole text.
    if (bytes[k] < 0x80) return false;
  }
  return string_immutable::isIdentifierText(text);
}

bool isIdentifierUTF16(std::u16string_view text) {
  if (text.empty()) return false;
  // `start` holds the index where the current code point begins, so it is 0 for the first one
  // alone, even if that is a surrogate pair.
  for (size_t i = 0, start = 0; i < text.size(); start = ++i) {
    int32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i++;
    }
    // A lone surrogate has neither property.
    if (start == 0 ? !string_immutable::isIdentifierStart(c) : !string_immutable::isIdentifierContinue(c)) return false;
  }
  return true;
}

// The dollar sign makes the name a valid identifier even when the hexadecimal number begins with a
// digit: 31 gives `$1f`. Eight digits at most plus the sign fit the buffer.
void printLoaderName(WriterBase& w, uint32_t module_id) {
  char buf[12];
  buf[0] = '$';
  auto r = std::to_chars(buf + 1, buf + sizeof buf, module_id, 16);
  w.writeAll(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

}  // namespace qir::js_printer
