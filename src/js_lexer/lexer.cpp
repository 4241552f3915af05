// Token scanning: the main dispatch of next(), identifiers, numbers, strings,
// templates, comments and regular expressions. Scanning loops work on bytes
// with an ASCII fast path and decode UTF-8 only where a byte is above 0x7F.

#include "js_lexer/lexer.h"
#include "js_lexer/regexp_syntax.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qir::js_lexer {

namespace {

// Every start byte also carries kIdPart, so one test of that bit is enough inside a name.
enum : uint8_t { kIdStart = 1, kIdPart = 2 };

// Bytes from 0x80 up stay 0, so a byte scan stops at them and leaves them to the code point
// functions.
constexpr auto makeCharClass() {
  struct Table {
    uint8_t v[256] = {};
  } t;
  for (int c = 'a'; c <= 'z'; c++) t.v[c] = kIdStart | kIdPart;
  for (int c = 'A'; c <= 'Z'; c++) t.v[c] = kIdStart | kIdPart;
  t.v['$'] = t.v['_'] = kIdStart | kIdPart;
  for (int c = '0'; c <= '9'; c++) t.v[c] = kIdPart;
  return t;
}
constexpr auto kCharClass = makeCharClass();

inline bool isIdPartByte(unsigned char b) { return kCharClass.v[b] & kIdPart; }
inline bool isIdStartCP(int32_t c) {
  // The end of input is -1, which is below 128, so the sign has to be tested before the table is
  // indexed.
  if (c < 128) return c >= 0 && (kCharClass.v[c] & kIdStart);
  return isNonAsciiIdentifierStart(c);
}
inline bool isIdPartCP(int32_t c) {
  if (c < 128) return c >= 0 && (kCharClass.v[c] & kIdPart);
  return isNonAsciiIdentifierContinue(c);
}
inline bool isLineTerminator(int32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }
inline bool isDigit(int32_t c) { return c >= '0' && c <= '9'; }
inline int hexValue(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // The end of input also gives -1, so loops over hexadecimal digits stop there without a test of
  // their own.
  return -1;
}

/// Accumulates the digits of a power-of-two radix exactly: the leading 64
/// bits plus whether any bit below them is set, so that the double is
/// rounded once, to nearest even.
struct RadixAccumulator {
  uint64_t mant = 0;
  // How many low bits were left out of the mantissa, that is, the power of two by which it must
  // still be multiplied.
  int extraExp = 0;
  bool sticky = false;
  int bitsPerDigit;

  explicit RadixAccumulator(int bits) : bitsPerDigit(bits) {}

  void push(unsigned digit) {
    // The whole digit fits as long as the bits it would push out are clear. Widths run from 1 to
    // 4, so the shift stays below 64.
    if (extraExp == 0 && (mant >> (64 - bitsPerDigit)) == 0) {
      mant = (mant << bitsPerDigit) | digit;
      return;
    }
    // Near the limit the digit goes in bit by bit. Once the top bit is set the mantissa is frozen,
    // and later bits only raise the exponent and feed the sticky flag.
    for (int b = bitsPerDigit - 1; b >= 0; b--) {
      unsigned bit = (digit >> b) & 1;
      if (mant >> 63) {
        extraExp++;
        sticky |= bit != 0;
      } else {
        mant = (mant << 1) | bit;
      }
    }
  }

  double value() const {
    // Counting leading zeros is undefined for 0, so zero has to leave first.
    if (mant == 0) return 0;
    int bits = 64 - __builtin_clzll(mant);
    if (bits <= 53 && extraExp == 0) return static_cast<double>(mant);
    int shift = bits - 53;
    if (shift <= 0) return std::ldexp(static_cast<double>(mant), extraExp);
    uint64_t keep = mant >> shift;
    uint64_t rem = mant & ((uint64_t(1) << shift) - 1);
    uint64_t half = uint64_t(1) << (shift - 1);
    // Ties go to the even neighbour unless a dropped bit shows the value lies above the tie. 2^53
    // + 1 has 54 bits: shift is 1, keep is 2^52, which is even, and the tie rounds down to 2^53.
    // 2^53 + 3 has an odd keep, 2^52 + 1, and rounds up to 2^53 + 4.
    if (rem > half || (rem == half && (sticky || (keep & 1)))) keep++;
    // A carry can raise keep to 2^53, which a double still holds exactly. A result beyond the
    // range becomes Infinity in ldexp.
    return std::ldexp(static_cast<double>(keep), shift + extraExp);
  }
};

/// Correctly rounded decimal text to double; false when it is not a number.
bool parseDecimal(std::string_view text, double& out) {
  // from_chars ignores the locale and knows no `_`, so separators must be gone from the text
  // before this call.
  auto r = std::from_chars(text.data(), text.data() + text.size(), out, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large is Infinity and too small is 0, as in JavaScript.
    size_t e = text.find_first_of("eE");
    // The sign of the exponent decides which way the range was left: `1e400` gives Infinity and
    // `1e-400` gives 0.
    bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    out = tiny ? 0.0 : HUGE_VAL;
    return r.ptr == text.data() + text.size();
  }
  // The whole text has to be consumed; a number followed by leftover characters is refused.
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Shared by escaped names, strings and template parts. Each user clears it first and copies the
// result to the arena, since the next use overwrites it.
thread_local std::u16string tlDecodeBuffer;

/// The first byte at or after `p` (before `e`) that cannot continue an ASCII
/// identifier. (A 16-byte vector scan measured no faster: identifiers are
/// short.)
inline const unsigned char* skipIdentifierBytes(const unsigned char* p, const unsigned char* e) {
  while (p < e && isIdPartByte(*p)) p++;
  return p;
}

/// The first byte at or after `p` that is neither a space nor a tab.
inline const unsigned char* skipBlanks(const unsigned char* p, const unsigned char* e) {
  while (p < e && (*p == ' ' || *p == '\t')) p++;
  return p;
}

/// Punctuators that are always one character.
constexpr auto makeSingleCharTokens() {
  struct Table {
    // Unset entries hold the zero value of T. The lookups compare with t_end_of_file to mean no
    // entry, so that token must keep the value 0.
    T v[128] = {};
  } t;
  t.v['('] = T::t_open_paren;
  t.v[')'] = T::t_close_paren;
  t.v['['] = T::t_open_bracket;
  t.v[']'] = T::t_close_bracket;
  t.v['{'] = T::t_open_brace;
  t.v['}'] = T::t_close_brace;
  t.v[','] = T::t_comma;
  t.v[':'] = T::t_colon;
  t.v[';'] = T::t_semicolon;
  t.v['@'] = T::t_at;
  t.v['~'] = T::t_tilde;
  return t;
}
constexpr auto kSingleCharTokens = makeSingleCharTokens();

/// Keyword candidates by word length and first letter (at most three share
/// both), so that a lookup compares at most three short words.
constexpr auto makeKeywordSlots() {
  struct Slots {
    // Indexed by a length of up to 10, a letter from `a` to `z` and a slot. Zero marks a free
    // slot, so no keyword may have the token value 0.
    uint8_t tok[11][26][3] = {};
  } t;
  // Relies on the keywords being the last tokens of the enum, from t_break on. The table is built
  // at compile time, so a fourth keyword with the same length and first letter, or a word longer
  // than 10, indexes out of bounds and stops the build.
  for (unsigned i = static_cast<unsigned>(T::t_break); i < kTokenCount; i++) {
    std::string_view w = keywordText(static_cast<T>(i));
    uint8_t* slot = t.tok[w.size()][w[0] - 'a'];
    int k = 0;
    while (slot[k] != 0) k++;
    slot[k] = static_cast<uint8_t>(i);
  }
  return t;
}
constexpr auto kKeywordSlots = makeKeywordSlots();

inline T identifierToken(std::string_view w) {
  size_t len = w.size();
  if (len < 2 || len > 10) return T::t_identifier;
  // The subtraction is unsigned, so characters below `a` wrap to large numbers and the one
  // comparison that follows rejects them too.
  unsigned c = static_cast<unsigned char>(w[0]) - 'a';
  if (c >= 26) return T::t_identifier;
  const uint8_t* slot = kKeywordSlots.tok[len][c];
  for (int k = 0; k < 3 && slot[k] != 0; k++) {
    std::string_view kw = kKeywordWords[slot[k] - static_cast<unsigned>(T::t_break)];
    // The slot already fixes the length and the first letter, so the comparison starts at the
    // second.
    size_t i = 1;
    while (i < len && kw[i] == w[i]) i++;
    if (i == len) return static_cast<T>(slot[k]);
  }
  return T::t_identifier;
}

/// Bytes that end the fast scan of a string, template or block comment.
enum : uint8_t { kStrQuote1 = 1, kStrQuote2 = 2, kStrTemplate = 4, kStrComment = 8 };
// Each byte holds one bit for each kind of scan that must stop at it. One table thus serves both
// quotes, templates and block comments, and the caller tests its own bit.
constexpr auto makeStopTable() {
  struct Table {
    uint8_t v[256] = {};
  } t;
  for (int c = 0; c < 0x20; c++) t.v[c] = kStrQuote1 | kStrQuote2 | kStrTemplate;  // JSON control characters
  // Non-ASCII bytes stop strings and templates because their presence means the value must be
  // converted to UTF-16.
  for (int c = 0x80; c < 256; c++) t.v[c] = kStrQuote1 | kStrQuote2 | kStrTemplate;
  t.v['\\'] |= kStrQuote1 | kStrQuote2 | kStrTemplate;
  t.v['"'] |= kStrQuote2;
  t.v['\''] |= kStrQuote1;
  t.v['`'] |= kStrTemplate;
  t.v['$'] |= kStrTemplate;
  t.v['*'] |= kStrComment;
  t.v['\n'] |= kStrComment;
  t.v['\r'] |= kStrComment;
  // The lead byte of U+2028 and U+2029, which count as line breaks inside a comment. Other
  // characters share it, so the scan checks the next two bytes.
  t.v[0xE2] |= kStrComment;
  return t;
}
constexpr auto kStopTable = makeStopTable();

}  // namespace

// ---------------------------------------------------------------------------
// Creation

Lexer Lexer::initWithoutReading(logger::Log& log, const logger::Source& source, Arena& arena, JSONOptions json) {
  // No code point is loaded here. A caller that wants tokens has to call step() once before
  // next(), as init() does.
  Lexer lex;
  // The log, the source and the arena are kept as pointers, so all three must outlive the lexer.
  lex.log = &log;
  lex.source = &source;
  lex.arena = &arena;
  lex.json = json;
  lex.contents_ = source.contents;
  return lex;
}

Result<Lexer> Lexer::init(logger::Log& log, const logger::Source& source, Arena& arena, JSONOptions json) {
  // Offsets are 32-bit throughout the tree and the messages.
  if (source.contents.size() > static_cast<size_t>(INT32_MAX)) return Error::FileTooBig;
  Lexer lex = initWithoutReading(log, source, arena, json);
  // next() expects a decoded code point to be waiting, so the first one is loaded here.
  lex.step();
  QIR_TRY_VOID(lex.next());
  return lex;
}

// ---------------------------------------------------------------------------
// Code points

void Lexer::step() {
  size_t n = contents_.size();
  // The rule the scanners share: `end` is the offset of the decoded code point and `current` the
  // offset just after it. The text of a token therefore runs from `start` up to `end`. At the end
  // of input both equal the size, and further calls change nothing.
  end = current;
  if (current >= n) {
    current = static_cast<uint32_t>(n);
    end = current;
    code_point = -1;
    return;
  }
  auto b = static_cast<unsigned char>(contents_[current]);
  if (b < 0x80) {
    code_point = b;
    current++;
    // A line feed is counted when it is decoded. Code that moves over bytes without decoding them
    // has to count for itself, and must not count the one at `end` again.
    newline_count += b == '\n';
    return;
  }
  uint8_t w;
  code_point = decodeUTF8(contents_.data() + current, contents_.data() + n, w);
  current += w;
}

// Gives the two code points after the current one, or fewer near the end of input, without moving.
std::string_view Lexer::peek() const {
  size_t n = contents_.size();
  size_t at = current;
  for (int i = 0; i < 2 && at < n; i++) {
    uint8_t w;
    decodeUTF8(contents_.data() + at, contents_.data() + n, w);
    at += w;
  }
  return slice(current, at - current);
}

// ---------------------------------------------------------------------------
// Messages

std::string_view Lexer::keep(std::string_view text) { return arena->copyString(text); }

void Lexer::addError(uint32_t at, std::string_view text) {
  addRangeError(Range{Loc{static_cast<int32_t>(at)}, 0}, text);
}

void Lexer::addRangeError(Range r, std::string_view text) {
  if (log_disabled) return;
  // Only one message is logged in a row for the same start offset, so an error that several
  // callers notice is not repeated.
  if (r.loc.start == last_error_loc) return;
  // The log owns the copy: message texts outlive this lexer.
  (void)log->addRangeErrorFmt(source, r, text);
  last_error_loc = r.loc.start;
}

// Reports at the start of the token and hands back the error, so that a scanner can log and fail
// in one return statement.
Error Lexer::syntaxError(std::string_view text) {
  addError(start, text);
  return Error::SyntaxError;
}

std::string_view Lexer::foundText() const {
  // At the end of input the token has no text to quote.
  if (start >= contents_.size()) return "end of file";
  return raw();
}

// ---------------------------------------------------------------------------
// The main dispatch

[[gnu::always_inline]] inline void Lexer::skipBlankRun() {
  const auto* base = reinterpret_cast<const unsigned char*>(contents_.data());
  const auto* e = base + contents_.size();
  // The code point at `end` is decoded (and counted) already; the scan
  // starts after it.
  const auto* q = base + current;
  // The current character may itself be the line break, and the scan below starts after it, so it
  // is checked here.
  bool newline = code_point == '\n' || code_point == '\r';
  q = skipBlanks(q, e);
  while (q < e && (*q == '\n' || *q == '\r')) {
    newline = true;
    if (*q == '\n') newline_count++;
    // One break is consumed together with the blanks after it, so lines with indentation are
    // crossed without leaving the loop.
    q = skipBlanks(q + 1, e);
  }
  if (newline) has_newline_before = true;
  stepToFast(static_cast<uint32_t>(q - base));
}

Result<void> Lexer::next() {
  // The first token of a file counts as being at the start of a line, which is what allows `-->`
  // there.
  has_newline_before = end == 0;
  // Both flags are reset here and not in nextToken(), which may only add to them.
  has_pure_comment_before = false;
  // The usual token, a name or a one-character punctuator after blanks,
  // takes this path, which makes no call (and so saves no registers);
  // anything else goes to the whole dispatch.
  const auto* base = reinterpret_cast<const unsigned char*>(contents_.data());
  const auto* e = base + contents_.size();
  if (code_point == ' ' || code_point == '\t' || code_point == '\n' || code_point == '\r') skipBlankRun();
  if (code_point >= 0 && code_point < 128) {
    if (kCharClass.v[code_point] & kIdStart) {
      const auto* p = skipIdentifierBytes(base + current, e);
      // A name with an escape or a non-ASCII letter is the dispatch's.
      if (p < e && (*p == '\\' || *p >= 0x80)) return nextToken();
      start = end;
      const auto stop = static_cast<uint32_t>(p - base);
      identifier = slice(start, stop - start);
      token = identifierToken(identifier);
      stepToFast(stop);
      return success();
    }
    if (T single = kSingleCharTokens.v[code_point]; single != T::t_end_of_file) {
      start = end;
      stepFast();
      token = single;
      return success();
    }
  }
  return nextToken();
}

// Runs until it has a token: blanks and comments continue the loop, so line breaks and annotations
// seen on the way still apply to the token that follows. It must be entered through next(), which
// resets the flags.
Result<void> Lexer::nextToken() {
  const char* data = contents_.data();
  const uint32_t n = static_cast<uint32_t>(contents_.size());

  for (;;) {
    // Runs of ASCII blanks and line breaks, skipped byte by byte before
    // the dispatch: most tokens follow one.
    if (code_point == ' ' || code_point == '\t' || code_point == '\n' || code_point == '\r') skipBlankRun();
    start = end;
    // Preset so that the end-of-input case only has to return.
    token = T::t_end_of_file;

    if (code_point >= 0 && code_point < 128 && (kCharClass.v[code_point] & kIdStart)) [[likely]] {
      // Identifiers and keywords, the most frequent tokens, skip the dispatch.
      const auto* p = reinterpret_cast<const unsigned char*>(data) + current;
      const auto* e = reinterpret_cast<const unsigned char*>(data) + n;
      p = skipIdentifierBytes(p, e);
      uint32_t stop = static_cast<uint32_t>(p - reinterpret_cast<const unsigned char*>(data));
      if (p < e && (*p == '\\' || *p >= 0x80)) {
        // Loads the code point that stopped the byte scan, because scanIdentifierTail() goes on
        // from the current one. `start` still marks the beginning of the name.
        stepTo(stop);
        return scanIdentifierTail();
      }
      identifier = slice(start, stop - start);
      token = identifierToken(identifier);
      stepTo(stop);
      return success();
    }

    if (code_point >= 0 && code_point < 128) {
      if (T single = kSingleCharTokens.v[code_point]; single != T::t_end_of_file) {
        step();
        token = single;
        return success();
      }
    }

    switch (code_point) {
      case -1:
        return success();

      case '\\':
        return scanIdentifierWithEscapes(false);

      case '#': {
        // A hashbang is recognised only at offset 0. Anywhere else `#` has to begin a private
        // name.
        if (start == 0 && peekByte(1) == '!') {
          token = T::t_hashbang;
          while (code_point != -1 && !isLineTerminator(code_point)) step();
          identifier = slice(start, end - start);
          return success();
        }
        step();
        if (!isIdStartCP(code_point) && code_point != '\\') return syntaxError("Expected a name after \"#\"");
        if (code_point == '\\') return scanIdentifierWithEscapes(true);
        while (isIdPartCP(code_point)) step();
        if (code_point == '\\') return scanIdentifierWithEscapes(true);
        token = T::t_private_identifier;
        // The identifier of a private name includes its `#`.
        identifier = slice(start, end - start);
        return success();
      }

      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        return scanNumber();

      case '.': {
        // `current` is the offset of the byte after the dot. A digit there makes a number such as
        // `.5`, and two more dots make `...`; with only two dots, each is a token of its own.
        int32_t b1 = peekByte(current);
        if (isDigit(b1)) return scanNumber();
        if (b1 == '.' && peekByte(current + 1) == '.') {
          stepTo(current + 2);
          token = T::t_dot_dot_dot;
        } else {
          step();
          token = T::t_dot;
        }
        return success();
      }

      case '"':
      case '\'':
        return scanString(code_point);

      case '`':
        // rescanTemplateContinuation() also arrives here, by putting a backtick in place of the
        // closing brace.
        return scanTemplatePart();

      case '/': {
        step();
        if (code_point == '/') {
          scanLineCommentBody();
          if (json.is_json && !json.allow_comments) return jsonComment(start);
          scanCommentText(start, end);
          continue;
        }
        if (code_point == '*') {
          QIR_TRY_VOID(scanBlockComment());
          if (json.is_json && !json.allow_comments) return jsonComment(start);
          // The flag holds for the next token only, and further comments in between do not clear
          // it. Line comments never set it.
          if (isPureAnnotation(slice(start, end - start))) has_pure_comment_before = true;
          scanCommentText(start, end);
          continue;
        }
        if (code_point == '=') {
          step();
          token = T::t_slash_equals;
        } else {
          // Whether a slash divides or opens a regular expression depends on the grammar, so it is
          // always read as an operator. scanRegExp() carries on from this token when a pattern is
          // due.
          token = T::t_slash;
        }
        return success();
      }

      case '-': {
        // Only at the start of a line does `-->` open a comment. In `x-->0` it is read as `--` and
        // then `>`.
        if (has_newline_before && peekByte(current) == '-' && peekByte(current + 1) == '>') {
          stepTo(current + 2);
          if (!log_disabled)
            (void)log->addRangeWarningFmt(source, Range{Loc{static_cast<int32_t>(start)}, 3},
                                          "Treating \"-->\" as the start of a legacy HTML single-line comment");
          scanLineCommentBody();
          continue;
        }
        step();
        if (code_point == '-') {
          step();
          token = T::t_minus_minus;
        } else if (code_point == '=') {
          step();
          token = T::t_minus_equals;
        } else {
          token = T::t_minus;
        }
        return success();
      }

      case '<': {
        step();
        // The current code point is the `!`, so the peek covers the two characters that would
        // complete `<!--`.
        if (code_point == '!' && peek() == "--") {
          addError(end, "Unsupported syntax: Legacy HTML comments not implemented yet!");
          return Error::SyntaxError;
        }
        if (code_point == '<') {
          step();
          if (code_point == '=') {
            step();
            token = T::t_less_than_less_than_equals;
          } else {
            token = T::t_less_than_less_than;
          }
        } else if (code_point == '=') {
          step();
          token = T::t_less_than_equals;
        } else {
          token = T::t_less_than;
        }
        return success();
      }

      case '>': {
        step();
        if (code_point == '>') {
          step();
          if (code_point == '>') {
            step();
            if (code_point == '=') {
              step();
              token = T::t_greater_than_greater_than_greater_than_equals;
            } else {
              token = T::t_greater_than_greater_than_greater_than;
            }
          } else if (code_point == '=') {
            step();
            token = T::t_greater_than_greater_than_equals;
          } else {
            token = T::t_greater_than_greater_than;
          }
        } else if (code_point == '=') {
          step();
          token = T::t_greater_than_equals;
        } else {
          token = T::t_greater_than;
        }
        return success();
      }

      case '?': {
        step();
        if (code_point == '?') {
          step();
          if (code_point == '=') {
            step();
            token = T::t_question_question_equals;
          } else {
            token = T::t_question_question;
          }
        } else if (code_point == '.' && !isDigit(peekByte(current))) {
          // Reached only when no digit follows the dot. In `a?.5:1` the `?` stands alone and `.5`
          // is a number.
          step();
          token = T::t_question_dot;
        } else {
          token = T::t_question;
        }
        return success();
      }

      case '=': {
        step();
        if (code_point == '>') {
          step();
          token = T::t_equals_greater_than;
        } else if (code_point == '=') {
          step();
          if (code_point == '=') {
            step();
            token = T::t_equals_equals_equals;
          } else {
            token = T::t_equals_equals;
          }
        } else {
          token = T::t_equals;
        }
        return success();
      }

      case '!': {
        step();
        if (code_point == '=') {
          step();
          if (code_point == '=') {
            step();
            token = T::t_exclamation_equals_equals;
          } else {
            token = T::t_exclamation_equals;
          }
        } else {
          token = T::t_exclamation;
        }
        return success();
      }

      case '&':
      case '*':
      case '|': {
        // Doubled, doubled with `=`, with `=`, or single.
        static constexpr T kForms[3][4] = {
            {T::t_ampersand_ampersand_equals, T::t_ampersand_ampersand, T::t_ampersand_equals, T::t_ampersand},
            {T::t_asterisk_asterisk_equals, T::t_asterisk_asterisk, T::t_asterisk_equals, T::t_asterisk},
            {T::t_bar_bar_equals, T::t_bar_bar, T::t_bar_equals, T::t_bar},
        };
        int32_t c = code_point;
        // The row depends on the character and the column on what follows: `**=` takes row 1,
        // column 0, and a lone `|` takes row 2, column 3.
        const T* forms = kForms[c == '&' ? 0 : c == '*' ? 1 : 2];
        step();
        if (code_point == c) {
          step();
          if (code_point == '=') {
            step();
            token = forms[0];
          } else {
            token = forms[1];
          }
        } else if (code_point == '=') {
          step();
          token = forms[2];
        } else {
          token = forms[3];
        }
        return success();
      }

      case '%':
      case '^': {
        T eq = code_point == '%' ? T::t_percent_equals : T::t_caret_equals;
        T single = code_point == '%' ? T::t_percent : T::t_caret;
        step();
        if (code_point == '=') {
          step();
          token = eq;
        } else {
          token = single;
        }
        return success();
      }

      case '+': {
        step();
        if (code_point == '+') {
          step();
          token = T::t_plus_plus;
        } else if (code_point == '=') {
          step();
          token = T::t_plus_equals;
        } else {
          token = T::t_plus;
        }
        return success();
      }

      case 0x2028:
      case 0x2029:
        step();
        // These two separators are line breaks in JavaScript, so they can also stand in for a
        // semicolon.
        has_newline_before = true;
        continue;

      default:
        if (isWhitespace(code_point)) {
          step();
          continue;
        }
        if (code_point >= 0x80 && isNonAsciiIdentifierStart(code_point)) {
          step();
          return scanIdentifierTail();
        }
        // Not a token: the parser reports it. The token covers the
        // character and the next token starts after it, so that a parse
        // that steps over the error makes progress.
        step();
        token = T::t_syntax_error;
        return success();
    }
  }
}

// ---------------------------------------------------------------------------
// Identifiers

Result<void> Lexer::scanIdentifierTail() {
  // Entered when the ASCII scan stopped at a non-ASCII byte or a backslash.
  while (isIdPartCP(code_point)) step();
  // The part before the backslash stays in the token, since `start` has not moved and the escape
  // path rereads the raw text from there.
  if (code_point == '\\') return scanIdentifierWithEscapes(false);
  identifier = slice(start, end - start);
  token = identifierToken(identifier);
  return success();
}

// Works in two passes. The loop finds the end of the name and checks only the shape of its
// escapes. The whole raw text is then decoded at once and the result judged as a name.
Result<void> Lexer::scanIdentifierWithEscapes(bool isPrivate) {
  // The raw text runs from `start`; the scan resumes at the current code point.
  for (;;) {
    if (isIdPartCP(code_point)) {
      step();
      continue;
    }
    if (code_point != '\\') break;
    step();
    if (code_point != 'u') return syntaxError(kInvalidEscapeMessage);
    step();
    if (code_point == '{') {
      step();
      while (hexValue(code_point) >= 0) step();
      if (code_point != '}') return syntaxError(kInvalidEscapeMessage);
      step();
    } else {
      for (int i = 0; i < 4; i++) {
        if (hexValue(code_point) < 0) return syntaxError(kInvalidEscapeMessage);
        step();
      }
    }
  }

  std::string_view rawText = slice(start, end - start);
  std::u16string& buf = tlDecodeBuffer;
  buf.clear();
  QIR_TRY_VOID(decodeEscapeSequences(start, rawText, buf));
  std::string_view text = utf16ToString(*arena, buf);
  // The `#` is no part of the name that the identifier rules apply to, so it is taken off for the
  // check but kept in the stored text.
  std::string_view name = isPrivate && !text.empty() && text[0] == '#' ? text.substr(1) : text;
  if (!isIdentifier(name)) {
    addRangeError(range(), formatMessage("Invalid identifier: \"{s}\"", {text}));
  }
  identifier = text;
  if (isPrivate) {
    token = T::t_private_identifier;
  } else {
    token = keyword(text) ? T::t_escaped_keyword : T::t_identifier;
  }
  return success();
}

// ---------------------------------------------------------------------------
// Numbers

Result<void> Lexer::scanNumber() {
  // There are three forms: a radix prefix, legacy octal such as `017`, and decimal. The first two
  // compute their value in the opening block and skip the decimal part. All three meet in the
  // tail, which checks the ending.
  token = T::t_numeric_literal;
  is_legacy_octal_literal = false;

  uint32_t underscores = 0;
  int64_t lastUnderscoreEnd = -1;  // offset just past the last separator
  bool isRadix = false;
  bool hasLeadingZero = false;
  bool isLegacyOctalForm = false;
  bool hasDotOrExponent = false;

  // Returns the source slice itself when there is no separator. Otherwise the copy goes to the
  // arena, because `identifier` may keep it beyond this call.
  auto separatorFreeText = [&](std::string_view text) -> std::string_view {
    if (underscores == 0) return text;
    char* buf = arena->allocArray<char>(text.size());
    size_t k = 0;
    for (char c : text)
      if (c != '_') buf[k++] = c;
    return {buf, k};
  };

  if (code_point == '0') {
    int32_t nx = peekByte(current);
    int base = 0;
    switch (nx) {
      case 'b': case 'B': base = 2; break;
      case 'o': case 'O': base = 8; break;
      case 'x': case 'X': base = 16; break;
      default: break;
    }
    if (base != 0) {
      isRadix = true;
      step();
      step();
      RadixAccumulator acc(base == 2 ? 1 : base == 8 ? 3 : 4);
      bool anyDigit = false;
      bool prevUnderscore = true;  // the prefix counts: `0x_1` is an error
      for (;;) {
        if (code_point == '_') {
          if (prevUnderscore) return syntaxError(kSeparatorMessage);
          prevUnderscore = true;
          underscores++;
          step();
          // After the step, `end` is just past the separator. If the number also ends there, the
          // separator was trailing, and the shared tail reports it.
          lastUnderscoreEnd = end;
          continue;
        }
        // Digits are read as hexadecimal in every base, so that `0b12` is an error and not the
        // number `0b1` followed by `2`.
        int d = hexValue(code_point);
        if (d < 0) break;
        if (d >= base) return syntaxError("Invalid digit in a number");
        acc.push(static_cast<unsigned>(d));
        anyDigit = true;
        prevUnderscore = false;
        step();
      }
      if (!anyDigit) return syntaxError("Expected digits after the number's prefix");
      number = acc.value();
    } else if ((nx >= '0' && nx <= '7') || nx == '_') {
      // Legacy octal: 0 followed by octal digits; 8 or 9 make it decimal.
      isLegacyOctalForm = true;
      is_legacy_octal_literal = true;
      step();
      RadixAccumulator acc(3);
      bool decimalDigit = false;
      for (;;) {
        if (code_point >= '0' && code_point <= '7') {
          acc.push(static_cast<unsigned>(code_point - '0'));
        } else if (code_point == '8' || code_point == '9') {
          // The octal sum is worthless from here on, but the digits must still be consumed. The
          // decimal code later parses the whole text again.
          decimalDigit = true;
        } else if (code_point == '_') {
          return syntaxError(kSeparatorMessage);
        } else {
          break;
        }
        step();
      }
      if (code_point == 'n') return syntaxError("A legacy octal literal cannot be a BigInt");
      if (decimalDigit) {
        // `0128`, `019.5`: decimal digits after the zero, read on like `08`
        // below (a fraction and an exponent may follow).
        isLegacyOctalForm = false;
        hasLeadingZero = true;
      } else {
        // For `017` the accumulator holds 1 * 8 + 7 = 15.
        number = acc.value();
      }
    } else if (nx == '8' || nx == '9') {
      // `08`, `0912`: decimal with a leading zero; no separators.
      hasLeadingZero = true;
      step();
      while (isDigit(code_point)) step();
      if (code_point == '_') return syntaxError(kSeparatorMessage);
    } else {
      // A plain zero, as in `0`, `0.5` or `0n`. It has not been consumed yet, and the decimal code
      // below steps over it.
      hasLeadingZero = true;
    }
  }

  if (!isRadix && !isLegacyOctalForm) {
    bool startsWithDot = code_point == '.';
    bool prevUnderscore = false;
    // prevUnderscore is shared by the integer, fraction and exponent parts, so that a separator
    // just before `.` or `e` is noticed after this returns.
    auto digitsWithSeparators = [&]() -> Result<void> {
      for (;;) {
        if (code_point == '_') {
          if (prevUnderscore) return syntaxError(kSeparatorMessage);
          prevUnderscore = true;
          underscores++;
          step();
          lastUnderscoreEnd = end;
          continue;
        }
        if (!isDigit(code_point)) return success();
        prevUnderscore = false;
        step();
      }
    };
    if (!startsWithDot) {
      // If `end` has moved more than one byte past `start`, the digits of a literal such as `08`
      // were already read above. For a lone zero `end` still equals `start`.
      if (!(hasLeadingZero && end > start + 1)) {
        // Integer digits (skipped for `08`-like literals, already read).
        if (hasLeadingZero) {
          step();  // the lone 0
        } else {
          QIR_TRY_VOID(digitsWithSeparators());
        }
      }
    }
    if (code_point == '.') {
      if (prevUnderscore) return syntaxError(kSeparatorMessage);
      hasDotOrExponent = true;
      step();
      if (code_point == '_') return syntaxError(kSeparatorMessage);
      prevUnderscore = false;
      QIR_TRY_VOID(digitsWithSeparators());
    }
    if (code_point == 'e' || code_point == 'E') {
      if (prevUnderscore) return syntaxError(kSeparatorMessage);
      hasDotOrExponent = true;
      step();
      if (code_point == '+' || code_point == '-') step();
      // This also rejects a separator straight after the `e` or its sign, as in `1e_5`.
      if (!isDigit(code_point)) return syntaxError("Expected digits in the exponent of a number");
      prevUnderscore = false;
      QIR_TRY_VOID(digitsWithSeparators());
    }

    std::string_view text = separatorFreeText(raw());
    if (code_point == 'n' && !hasDotOrExponent) {
      // The suffix is not consumed yet, so `0n` has a length of 1 here and passes, while `08n` has
      // 2 and fails.
      if (hasLeadingZero && end - start >= 2) return syntaxError("A BigInt cannot start with a zero");
      identifier = text;
    }
    // Up to nine characters fit a 32-bit integer, since 999999999 is below 4294967295, so short
    // integers skip the general parser. The length counts separators, which only makes the test
    // stricter.
    if (hasDotOrExponent || end - start > 9) {
      if (!parseDecimal(text, number)) {
        addError(start, "Invalid number");
        return Error::SyntaxError;
      }
    } else {
      uint32_t v = 0;
      for (char c : text) v = v * 10 + static_cast<uint32_t>(c - '0');
      number = v;
    }
  }

  // Shared tail: separators, the BigInt suffix, and what may not follow.
  if (lastUnderscoreEnd == static_cast<int64_t>(end)) return syntaxError(kSeparatorMessage);
  if (code_point == 'n') {
    if (hasDotOrExponent || isLegacyOctalForm) return syntaxError("A BigInt cannot have a fraction or an exponent");
    // A BigInt keeps its digits as text, without the `n`. With a radix the prefix stays in that
    // text; decimal ones were stored above.
    if (isRadix) identifier = separatorFreeText(raw());
    token = T::t_big_integer_literal;
    step();
  }
  // JavaScript forbids a name or digit directly after a number, so `3in` is an error and not two
  // tokens.
  if (isIdStartCP(code_point) || code_point == '\\') return syntaxError("A number cannot be followed directly by a name");
  return success();
}

// ---------------------------------------------------------------------------
// Strings and templates

Result<void> Lexer::finishStringLiteral(uint32_t rawStart, uint32_t rawEnd, bool needsDecode) {
  string_literal_raw = slice(rawStart, rawEnd - rawStart);
  string_literal_is_raw = !needsDecode;
  string_literal_utf16 = {};
  // Cleared before decoding, so that a location left by an earlier literal is not taken for this
  // one.
  legacy_octal_escape_loc = -1;
  if (needsDecode) {
    std::u16string& buf = tlDecodeBuffer;
    buf.clear();
    // The last argument is true only for quoted strings outside JSON; template parts pass false.
    // It depends on `token`, so the caller has to set that first.
    QIR_TRY_VOID(decodeEscapeSequences(rawStart, string_literal_raw, buf,
                                       token == T::t_string_literal && !json.is_json));
    char16_t* dst = arena->allocArray<char16_t>(buf.size());
    // Decoding may yield nothing, as for a string that holds only a line continuation.
    if (!buf.empty()) std::memcpy(dst, buf.data(), buf.size() * sizeof(char16_t));
    string_literal_utf16 = std::u16string_view(dst, buf.size());
  }
  return success();
}

Result<void> Lexer::scanString(int32_t quote) {
  token = T::t_string_literal;
  const char* data = contents_.data();
  const uint32_t n = static_cast<uint32_t>(contents_.size());
  // The raw text starts after the quote. From here the scan moves `p` alone; the lexer's own
  // position changes only at the closing quote.
  const uint32_t rawStart = current;
  bool needsDecode = false;
  uint32_t p = rawStart;
  const uint8_t stopMask = quote == '"' ? kStrQuote2 : kStrQuote1;
  for (;;) {
    while (p < n && !(kStopTable.v[static_cast<unsigned char>(data[p])] & stopMask)) p++;
    if (p >= n) {
      addError(start, "Unterminated string literal");
      return Error::SyntaxError;
    }
    auto c = static_cast<unsigned char>(data[p]);
    if (c == quote) break;
    if (c == '\\') {
      needsDecode = true;
      if (p + 1 >= n) {
        addError(start, "Unterminated string literal");
        return Error::SyntaxError;
      }
      auto e = static_cast<unsigned char>(data[p + 1]);
      // The escaped byte is skipped unseen, so that `\"` does not close the string and `\\` does
      // not escape what comes after it.
      p += 2;
      if (e == '\n') {
        newline_count++;
      } else if (e == '\r' && !json.is_json && p < n && data[p] == '\n') {
        // A backslash before CR LF continues the line over both characters, so the pair is taken
        // together; otherwise the line feed would end the string.
        newline_count++;
        p++;
      }
      continue;
    }
    // A bare line break ends the string as an error. U+2028 and U+2029 are allowed and pass
    // through the non-ASCII case below.
    if (c == '\n' || c == '\r') {
      addError(start, "Unterminated string literal");
      return Error::SyntaxError;
    }
    // The table stops at control characters in every mode, but only JSON forbids them; in
    // JavaScript a raw tab is stepped over.
    if (c < 0x20 && json.is_json) return syntaxError(kJsonControlMessage);
    if (c >= 0x80) needsDecode = true;
    p++;
  }
  stepTo(p + 1);
  return finishStringLiteral(rawStart, p, needsDecode);
}

Result<void> Lexer::scanTemplatePart() {
  // Assumes that the part ends in a backtick. Meeting `${` below changes the tail to a middle, or
  // the whole template to a head.
  token = in_template_continuation ? T::t_template_tail : T::t_no_substitution_template_literal;
  const char* data = contents_.data();
  const uint32_t n = static_cast<uint32_t>(contents_.size());
  const uint32_t rawStart = current;
  bool needsDecode = false;
  uint32_t p = rawStart;
  // The length of what closes the part: 1 for a backtick and 2 for `${`.
  uint32_t suffix = 1;
  for (;;) {
    while (p < n && !(kStopTable.v[static_cast<unsigned char>(data[p])] & kStrTemplate)) p++;
    if (p >= n) {
      addError(start, "Unterminated string literal");
      return Error::SyntaxError;
    }
    auto c = static_cast<unsigned char>(data[p]);
    if (c == '`') break;
    // A `$` without a brace after it is ordinary text.
    if (c == '$' && p + 1 < n && data[p + 1] == '{') {
      suffix = 2;
      token = in_template_continuation ? T::t_template_middle : T::t_template_head;
      break;
    }
    if (c == '\\') {
      needsDecode = true;
      if (p + 1 >= n) {
        addError(start, "Unterminated string literal");
        return Error::SyntaxError;
      }
      auto e = static_cast<unsigned char>(data[p + 1]);
      p += 2;
      if (e == '\n') {
        newline_count++;
      } else if (e == '\r' && !json.is_json && p < n && data[p] == '\n') {
        newline_count++;
        p++;
      }
      continue;
    }
    if (c == '\n') {
      newline_count++;
    } else if (c == '\r') {
      // JavaScript reads CR and CR LF in a template as a single LF, so the source slice cannot
      // serve as the value.
      needsDecode = true;
    } else if (c < 0x20 && json.is_json) {
      return syntaxError(kJsonControlMessage);
    } else if (c >= 0x80) {
      needsDecode = true;
    }
    p++;
  }
  stepTo(p + suffix);
  return finishStringLiteral(rawStart, p, needsDecode);
}

// The parser calls this when the expression in `${...}` is over, because next() reads the `}` as
// an ordinary brace. In a template with `}` at 5 and `c` at 6, `end` is 6: `current` becomes 6 and
// `end` 5, so the token starts at the brace and its text at `c`.
Result<void> Lexer::rescanTemplateContinuation() {
  if (token != T::t_close_brace) QIR_TRY_VOID(expected(T::t_close_brace));
  in_template_continuation = true;
  // Read the brace as though it opened the part, as a backtick does.
  current = end;
  end = end - 1;
  code_point = '`';
  auto r = next();
  // Reset before the result is looked at, so a failed scan does not leave the flag on for a later
  // template.
  in_template_continuation = false;
  return r;
}

// ---------------------------------------------------------------------------
// Comments

void Lexer::scanLineCommentBody() {
  // From the current code point to the line terminator or the end.
  const char* data = contents_.data();
  const uint32_t n = static_cast<uint32_t>(contents_.size());
  uint32_t p = end;
  while (p < n) {
    auto c = static_cast<unsigned char>(data[p]);
    // The terminator stays unread, so that the main loop sees it and sets has_newline_before for
    // the next token.
    if (c == '\n' || c == '\r') break;
    if (c == 0xE2 && p + 2 < n && static_cast<unsigned char>(data[p + 1]) == 0x80 &&
        (static_cast<unsigned char>(data[p + 2]) == 0xA8 || static_cast<unsigned char>(data[p + 2]) == 0xA9))
      break;
    p++;
  }
  // If the comment is already at its end, the right code point is loaded, and stepping again could
  // count its line feed twice.
  if (p != end) stepTo(p);
}

Result<void> Lexer::scanBlockComment() {
  // The current code point is the `*` after the slash.
  const char* data = contents_.data();
  const uint32_t n = static_cast<uint32_t>(contents_.size());
  uint32_t p = current;
  for (;;) {
#ifdef __SSE2__
    // Sixteen bytes at a time up to the next `*` or 0xE2 (which may start
    // U+2028/U+2029); line feeds and carriage returns on the way are
    // counted without stopping (doc comments have one every line).
    {
      const __m128i star = _mm_set1_epi8('*'), e2 = _mm_set1_epi8(static_cast<char>(0xE2));
      const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
      // Only full blocks are loaded, so nothing past the end of the text is read. The table loop
      // below handles the remainder.
      while (p + 16 <= n) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
        unsigned stops = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, star), _mm_cmpeq_epi8(chunk, e2))));
        unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)));
        unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, cr)));
        // Selects the bytes ahead of the first stop: with the first stop at bit 3 the mask is
        // binary 111. Line breaks after it are left for the scan that resumes there, which would
        // otherwise count them twice.
        unsigned before = stops ? (1u << __builtin_ctz(stops)) - 1 : 0xFFFFu;
        lfs &= before;
        crs &= before;
        if (lfs | crs) has_newline_before = true;
        // Few line feeds per chunk: clearing bits beats the library popcount
        // that the baseline target calls.
        for (; lfs != 0; lfs &= lfs - 1) newline_count++;
        if (stops) {
          p += __builtin_ctz(stops);
          break;
        }
        p += 16;
      }
    }
#endif
    while (p < n && !(kStopTable.v[static_cast<unsigned char>(data[p])] & kStrComment)) p++;
    if (p >= n) {
      stepTo(n);
      // The token is made empty at the end of input, so the error is placed there.
      start = end;
      addError(end, "Expected \"*/\" to terminate multi-line comment");
      return Error::SyntaxError;
    }
    auto c = static_cast<unsigned char>(data[p]);
    if (c == '*' && p + 1 < n && data[p + 1] == '/') {
      stepTo(p + 2);
      return success();
    }
    if (c == '\n') {
      newline_count++;
      // A comment that contains a line break counts as one for automatic semicolons.
      has_newline_before = true;
    } else if (c == '\r') {
      has_newline_before = true;
    } else if (c == 0xE2 && p + 2 < n && static_cast<unsigned char>(data[p + 1]) == 0x80 &&
               (static_cast<unsigned char>(data[p + 2]) == 0xA8 ||
                static_cast<unsigned char>(data[p + 2]) == 0xA9)) {
      has_newline_before = true;
    }
    // A star that closes nothing, or any other stop, is passed by one byte and the block scan
    // starts again.
    p++;
  }
}

bool Lexer::isPureAnnotation(std::string_view text) {
  // `/* @__PURE__ */`, `/*#__PURE__*/`, `/** @__PURE__ */`: the word alone.
  text = text.substr(2, text.size() - 4);
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '*'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text == "@__PURE__" || text == "#__PURE__";
}

bool Lexer::hasLegalTag(std::string_view text) {
  // One pass over the at-signs (doc comments have many) for both words.
  const char* p = text.data();
  const char* e = p + text.size();
  // Each search covers only what is left after the last at-sign, so the text is read once however
  // many there are.
  while ((p = static_cast<const char*>(std::memchr(p, '@', static_cast<size_t>(e - p)))) != nullptr) {
    std::string_view rest(p + 1, static_cast<size_t>(e - p - 1));
    if (rest.starts_with("license") || rest.starts_with("preserve")) return true;
    p++;
  }
  return false;
}

// The comment becomes an end-of-file token that covers its text. The result is success, so the
// parser stops as it would at the end of the input, and the failure is visible only in the log.
Result<void> Lexer::jsonComment(uint32_t commentStart) {
  start = commentStart;
  addRangeError(range(), "JSON does not support comments");
  token = T::t_end_of_file;
  return success();
}

void Lexer::scanCommentText(uint32_t commentStart, uint32_t commentEnd) {
  std::string_view text = slice(commentStart, commentEnd - commentStart);
  bool keepIt = keep_all_comments || (text.size() >= 3 && text[2] == '!') || hasLegalTag(text);
  if (!keepIt) return;
  kept_comments.push(*arena, KeptComment{static_cast<int32_t>(commentStart), text});
}

// ---------------------------------------------------------------------------
// Regular expressions

Result<void> Lexer::scanRegExp() {
  // Starts after the operator that the slash was read as. `start` still points at the slash, so
  // the finished token covers the pattern and its flags. After `/=` the equals sign is already
  // consumed and simply belongs to the pattern.
  bool inClass = false;
  for (;;) {
    switch (code_point) {
      case -1:
      case '\n':
      case '\r':
      case 0x2028:
      case 0x2029:
        addError(start, "Unterminated regular expression");
        return Error::SyntaxError;
      case '\\':
        step();
        if (code_point == -1 || isLineTerminator(code_point)) {
          addError(start, "Unterminated regular expression");
          return Error::SyntaxError;
        }
        // Consumes the escaped character too, so that `\/` does not end the pattern and `\[` does
        // not open a class.
        step();
        continue;
      case '[':
        inClass = true;
        step();
        continue;
      case ']':
        inClass = false;
        step();
        continue;
      case '/':
        step();
        // Inside a class the slash is a plain character, so `/[/]/` ends at its third slash.
        if (inClass) continue;
        while (isIdPartCP(code_point)) step();
        if (code_point == '\\') {
          addError(end, "Invalid regular expression flag \"\\\"");
          return Error::SyntaxError;
        }
        // The pattern is checked only once its whole extent is known. The offset in the result
        // counts from the opening slash, so `start` is added to place the message.
        if (auto problem = checkRegExpLiteral(raw())) {
          addRangeError(Range{Loc{static_cast<int32_t>(start + problem->offset)}, 0}, problem->message);
          return Error::SyntaxError;
        }
        return success();
      default:
        step();
        continue;
    }
  }
}

// ---------------------------------------------------------------------------
// Values

std::string_view Lexer::stringLiteralUTF8() {
  // The raw case returns a view of the source without copying. Otherwise each call converts the
  // UTF-16 value again into new arena memory, so a caller that needs it repeatedly should keep the
  // result.
  if (string_literal_is_raw) return string_literal_raw;
  return utf16ToString(*arena, string_literal_utf16);
}

}  // namespace qir::js_lexer
