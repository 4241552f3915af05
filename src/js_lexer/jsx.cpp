// The two JSX scanning modes: inside a tag (names with `-` and `:`, strings
// without escapes) and between tags (text runs with the JSX white-space
// rule), and the decoding of HTML character references.

#include "js_lexer/lexer.h"

namespace qir::js_lexer {

namespace {

// Shared by attribute strings and text runs. It is cleared before each use, so a result has to be
// copied to the arena before the method returns.
thread_local std::u16string tlJSXBuffer;

inline bool isJSXNameStart(int32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
inline bool isLineTerminator(int32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }
/// An ASCII byte that continues a JSX name (before any `:`).
inline bool isJSXNamePartByte(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b == '$' ||
         b == '-';
}

/// The value of a numeric character reference's digits (after `&#` or
/// `&#x`), or -1 when they are malformed, or U+FFFD when the value is no
/// character.
int32_t numericReference(std::string_view digits, int base) {
  size_t i = 0;
  bool negative = false;
  // A sign is accepted: `+65` gives 65, while a minus with valid digits gives U+FFFD, even for
  // `-0`.
  if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) {
    negative = digits[i] == '-';
    i++;
  }
  if (i >= digits.size()) return -1;
  int64_t value = 0;
  // Starting as though a separator had just been read lets one flag reject a leading `_`, a
  // doubled `_` and, after the loop, a trailing `_`.
  bool prevUnderscore = true;  // no `_` first
  bool overflow = false;
  for (; i < digits.size(); i++) {
    char c = digits[i];
    if (c == '_') {
      if (prevUnderscore) return -1;
      prevUnderscore = true;
      continue;
    }
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
    else return -1;
    // Letters get values from 10 up whatever the base, so this test is what rejects `a` in base 10
    // and `g` in base 16.
    if (d >= base) return -1;
    prevUnderscore = false;
    // Accumulation stops after an overflow, which keeps the 64-bit value in range however long the
    // digits are. The loop still runs on, because a bad digit later must give -1 rather than
    // U+FFFD.
    if (!overflow) {
      value = value * base + d;
      if (value > 0x7FFFFFFF) overflow = true;
    }
  }
  if (prevUnderscore) return -1;
  if (overflow || negative || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kReplacementChar;
  return static_cast<int32_t>(value);
}

}  // namespace

// Appends to the output without clearing it, because fixJSXText() calls this once for each line it
// keeps. All text leaves here as UTF-16, whether or not it holds a reference.
void Lexer::decodeJSXEntities(std::string_view text, std::u16string& out) const {
  const char* data = text.data();
  const size_t n = text.size();
  size_t semicolon = 0;  // the next `;` at or after the last search, or n
  bool semicolonKnown = false;
  size_t i = 0;
  while (i < n) {
    auto c = static_cast<unsigned char>(data[i]);
    if (c != '&') {
      if (c < 0x80) {
        out.push_back(static_cast<char16_t>(c));
        i++;
      } else {
        uint8_t w;
        appendCodepoint(out, decodeUTF8(data + i, data + n, w));
        i += w;
      }
      continue;
    }
    // One forward search for `;` serves every `&` before it.
    if (!semicolonKnown || (semicolon < i && semicolon != n)) {
      size_t f = text.find(';', i + 1);
      semicolon = f == std::string_view::npos ? n : f;
      semicolonKnown = true;
    }
    if (semicolon == n) {
      out.push_back(u'&');
      i++;
      continue;
    }
    // For `&amp;` at 0 the semicolon is at 4, so the name is the 3 characters from 1, and reading
    // resumes at 5.
    std::string_view name = text.substr(i + 1, semicolon - i - 1);
    int32_t cp = -1;
    if (!name.empty() && name[0] == '#') {
      // With a single character after `#` there is no room for a prefix and a digit, so `&#x;` is
      // tried as decimal, fails on the `x` and stays as text.
      if (name.size() == 2) {
        cp = numericReference(name.substr(1), 10);
      } else if (name.size() > 2 && name[1] == 'x') {
        cp = numericReference(name.substr(2), 16);
      } else if (name.size() > 1) {
        // Only a lower-case `x` selects base 16. `&#X41;` arrives here, fails on the `X` and is
        // kept as written.
        cp = numericReference(name.substr(1), 10);
      }
    } else {
      cp = jsxEntity(name);
    }
    if (cp < 0) {
      // Not a reference: the text stays as written.
      out.push_back(u'&');
      // Only the ampersand is consumed, so another one before the same `;` still gets its turn: in
      // `a & b &lt;` the first is plain text and the second is decoded.
      i++;
      continue;
    }
    appendCodepoint(out, cp);
    i = semicolon + 1;
  }
}

// Skips white space and comments by going round the loop, so has_newline_before gathers every line
// break ahead of the token. The parser must choose this method instead of next() while inside a
// tag, since names and strings follow other rules there.
Result<void> Lexer::nextInsideJSXElement() {
  has_newline_before = false;
  for (;;) {
    start = end;
    token = T::t_end_of_file;
    switch (code_point) {
      case -1:
        return success();
      case '\n':
      case '\r':
      case '\t':
      case ' ': {
        // A run of ASCII blanks and line breaks at once; the code point at
        // `end` is decoded (and counted) already.
        if (code_point == '\n' || code_point == '\r') has_newline_before = true;
        uint32_t at = current;
        const uint32_t n = static_cast<uint32_t>(contents_.size());
        for (; at < n; at++) {
          const char b = contents_[at];
          if (b == ' ' || b == '\t') continue;
          if (b != '\n' && b != '\r') break;
          has_newline_before = true;
          // Line feeds that the jump below passes over have to be counted here.
          newline_count += b == '\n';
        }
        stepToFast(at);
        continue;
      }
      case 0x2028:
      case 0x2029:
        stepFast();
        has_newline_before = true;
        continue;
      case '.': stepFast(); token = T::t_dot; return success();
      case '<': stepFast(); token = T::t_less_than; return success();
      case '=': stepFast(); token = T::t_equals; return success();
      case '>': stepFast(); token = T::t_greater_than; return success();
      case '{': stepFast(); token = T::t_open_brace; return success();
      case '}': stepFast(); token = T::t_close_brace; return success();
      case '/': {
        stepFast();
        if (code_point == '*') {
          stepFast();
          for (;;) {
            if (code_point == -1) {
              // The token becomes empty at the end of the input, so the error points there and not
              // at the opening of the comment.
              start = end;
              addError(end, "Expected \"*/\" to terminate multi-line comment");
              return Error::SyntaxError;
            }
            if (code_point == '*') {
              stepFast();
              if (code_point == '/') {
                stepFast();
                break;
              }
              continue;
            }
            if (isLineTerminator(code_point)) has_newline_before = true;
            stepFast();
          }
          continue;
        }
        if (code_point == '/') {
          while (code_point != -1 && !isLineTerminator(code_point)) stepFast();
          // The line terminator is left for the outer loop, which records it in
          // has_newline_before.
          continue;
        }
        token = T::t_slash;
        return success();
      }
      case '"':
      case '\'': {
        int32_t quote = code_point;
        stepFast();
        uint32_t rawStart = end;
        bool needsDecode = false;
        int64_t backslash = -1;  // the last backslash of a run just before this point
        // The first byte is known to be ASCII and not the quote, so the run below covers at least
        // one byte and the jump moves forward.
        if (code_point >= 0 && code_point < 0x80 && code_point != quote) {
          // ASCII bytes at once, up to the quote or the first other byte.
          uint32_t at = end;
          const uint32_t n = static_cast<uint32_t>(contents_.size());
          for (; at < n; at++) {
            const auto b = static_cast<unsigned char>(contents_[at]);
            if (b == quote || b >= 0x80) break;
            if (b == '\\') {
              // A backslash escapes nothing here and the next quote still ends the string. Its
              // offset is kept only while no other character follows it.
              backslash = at;
            } else {
              backslash = -1;
              needsDecode |= b == '&';
              // The byte at `end` is counted already.
              newline_count += b == '\n' && at != end;
            }
          }
          stepToFast(at);
        }
        for (;;) {
          if (code_point == -1) {
            addError(start, "Unterminated string literal");
            return Error::SyntaxError;
          }
          if (code_point == quote) break;
          if (code_point == '\\') {
            backslash = end;
          } else {
            backslash = -1;
            if (code_point == '&' || code_point > 127) needsDecode = true;
          }
          stepFast();
        }
        // The string ended in a backslash, as in `"a\"`. The range of 2 covers that backslash and
        // the closing quote, which lets a message point at what looks like an escaped quote.
        if (backslash >= 0) jsx_string_range = Range{Loc{static_cast<int32_t>(backslash)}, 2};
        uint32_t rawEnd = end;
        stepFast();
        token = T::t_string_literal;
        string_literal_raw = slice(rawStart, rawEnd - rawStart);
        // A string without `&` and without non-ASCII text needs no copy: its value is the source
        // slice itself.
        string_literal_is_raw = !needsDecode;
        string_literal_utf16 = {};
        if (needsDecode) {
          std::u16string& buf = tlJSXBuffer;
          buf.clear();
          decodeJSXEntities(string_literal_raw, buf);
          // The decoded text moves to the arena because the shared buffer is overwritten by the
          // next string or text run.
          char16_t* dst = arena->allocArray<char16_t>(buf.size());
          for (size_t k = 0; k < buf.size(); k++) dst[k] = buf[k];
          string_literal_utf16 = std::u16string_view(dst, buf.size());
        }
        return success();
      }
      default: {
        if (isWhitespace(code_point)) {
          stepFast();
          continue;
        }
        if (isJSXNameStart(code_point)) {
          uint32_t at = current;
          const uint32_t n = static_cast<uint32_t>(contents_.size());
          while (at < n && isJSXNamePartByte(static_cast<unsigned char>(contents_[at]))) at++;
          stepToFast(at);
          // Continues after the ASCII run for the two joiners U+200C and U+200D, which are several
          // bytes long in UTF-8 and so stop the byte scan.
          while (isJSXNameStart(code_point) || (code_point >= '0' && code_point <= '9') || code_point == '-' ||
                 code_point == 0x200C || code_point == 0x200D)
            stepFast();
          // A namespaced name is one token: for `xlink:href` the identifier holds both parts and
          // the colon.
          if (code_point == ':') {
            stepFast();
            if (!isJSXNameStart(code_point)) {
              addError(end, formatMessage("Expected identifier after \"{s}\" in namespaced JSX name",
                                          {slice(start, end - start)}));
              return Error::SyntaxError;
            }
            while (isJSXNameStart(code_point) || code_point == '-') stepFast();
          }
          // No keyword lookup is made, so `class` and `for` are plain identifiers as attribute
          // names.
          token = T::t_identifier;
          identifier = slice(start, end - start);
          return success();
        }
        token = T::t_syntax_error;
        end = current;
        return success();
      }
    }
  }
}

// Returns false when nothing is left, which tells the caller to drop the run. The output must be
// empty on entry, since its being non-empty means that an earlier line was kept. The run `\n
// Hello\n  World  \n` has four lines, of which the first and last are empty, and gives `Hello
// World`.
bool Lexer::fixJSXText(uint32_t runStart, uint32_t runEnd, std::u16string& out) const {
  // Lines are trimmed of leading white space (except the first) and of
  // trailing white space (except the last); lines left empty are dropped;
  // the rest are joined with one space.
  std::string_view run = slice(runStart, runEnd - runStart);
  const char* data = run.data();
  const size_t n = run.size();
  // Blanks around line breaks, the usual run between two tags, leave
  // nothing.
  bool blank = true, broken = false;
  for (size_t k = 0; k < n && blank; k++) {
    const char b = data[k];
    broken |= b == '\n' || b == '\r';
    blank = b == ' ' || b == '\t' || b == '\n' || b == '\r';
  }
  if (blank && broken) return !out.empty();
  size_t lineStart = 0;
  bool firstLine = true;
  auto flushLine = [&](size_t lineEnd, bool lastLine) {
    size_t a = lineStart, b = lineEnd;
    // Trim by code points, using the lexer's white-space set.
    if (!firstLine) {
      while (a < b) {
        uint8_t w;
        int32_t c = decodeUTF8(data + a, data + b, w);
        if (!isWhitespace(c)) break;
        a += w;
      }
    }
    if (!lastLine) {
      // UTF-8 is decoded forwards only, so the trailing trim walks the whole line and remembers
      // the end of the last code point that is not white space. For `ab` and two spaces, k reaches
      // 4 and lastEnd stays at 2.
      size_t k = a, lastEnd = a;
      while (k < b) {
        uint8_t w;
        int32_t c = decodeUTF8(data + k, data + b, w);
        k += w;
        if (!isWhitespace(c)) lastEnd = k;
      }
      b = lastEnd;
    }
    if (a < b) {
      // The space depends on earlier output and not on the line's number, so dropped lines add no
      // extra spaces.
      if (!out.empty()) out.push_back(u' ');
      // References are decoded after trimming, so white space written as `&#32;` at the edge of a
      // line survives.
      decodeJSXEntities(run.substr(a, b - a), out);
    }
    firstLine = false;
  };
  size_t i = 0;
  while (i < n) {
    auto c = static_cast<unsigned char>(data[i]);
    size_t w = 1;
    // A CR LF pair counts as two terminators. The empty line between them is dropped, so the pair
    // acts as one break.
    bool terminator = c == '\n' || c == '\r';
    // U+2028 and U+2029 are the bytes E2 80 A8 and E2 80 A9 in UTF-8, hence the width of 3.
    if (c == 0xE2 && i + 2 < n && static_cast<unsigned char>(data[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(data[i + 2]) == 0xA8 || static_cast<unsigned char>(data[i + 2]) == 0xA9)) {
      terminator = true;
      w = 3;
    }
    if (terminator) {
      flushLine(i, false);
      lineStart = i + w;
    }
    i += w;
  }
  // What follows the last terminator is the last line, whose trailing blanks are kept.
  flushLine(n, true);
  return !out.empty();
}

// White space between tags is content, so nothing is skipped up front. The result is `<`, `{`, the
// end of the file, or a run of text as a string literal.
Result<void> Lexer::nextJSXElementChild() {
  has_newline_before = false;
  uint32_t textStart = end;
  for (;;) {
    start = textStart;
    token = T::t_end_of_file;
    switch (code_point) {
      case -1:
        return success();
      case '<':
        stepFast();
        token = T::t_less_than;
        return success();
      case '{':
        stepFast();
        token = T::t_open_brace;
        return success();
      default:
        break;
    }
    bool needsFixing = false;
    // The switch has already dealt with `<`, `{` and the end of input, so this run takes at least
    // one byte.
    if (code_point >= 0 && code_point < 0x80) {
      // ASCII bytes at once, up to a tag, a brace or the first other byte.
      uint32_t at = end;
      const uint32_t n = static_cast<uint32_t>(contents_.size());
      for (; at < n; at++) {
        const auto b = static_cast<unsigned char>(contents_[at]);
        if (b == '<' || b == '{' || b >= 0x80) break;
        // Only a reference, a line break or non-ASCII text calls for the slow path. Plain text,
        // blanks included, is used as the source slice.
        if (b == '&' || b == '\n' || b == '\r') needsFixing = true;
        // The byte at `end` is counted already.
        newline_count += b == '\n' && at != end;
      }
      stepToFast(at);
    }
    for (;;) {
      if (code_point == -1) {
        // Input that ends inside a text run is an error, whereas input that ends before any text
        // gives an end-of-file token in the switch above.
        addError(textStart, "Unexpected end of file in JSX text: a closing tag is missing");
        return Error::SyntaxError;
      }
      if (code_point == '<' || code_point == '{') break;
      if (code_point == '&' || code_point > 127 || isLineTerminator(code_point)) needsFixing = true;
      stepFast();
    }
    token = T::t_string_literal;
    string_literal_raw = slice(textStart, end - textStart);
    string_literal_is_raw = !needsFixing;
    string_literal_utf16 = {};
    if (!needsFixing) return success();
    std::u16string& buf = tlJSXBuffer;
    buf.clear();
    if (!fixJSXText(textStart, end, buf)) {
      // Nothing but white space and line breaks: no child at all.
      has_newline_before = true;
      textStart = end;
      // The dropped run stopped at `<` or `{`, so the second turn always returns that token and
      // the loop cannot go on.
      continue;
    }
    char16_t* dst = arena->allocArray<char16_t>(buf.size());
    for (size_t k = 0; k < buf.size(); k++) dst[k] = buf[k];
    string_literal_utf16 = std::u16string_view(dst, buf.size());
    return success();
  }
}

}  // namespace qir::js_lexer
