#pragma once
// The JavaScript/TypeScript/JSX/JSON lexer. The parser asks for one token at a
// time with next() and reads the current token straight from the record.
//
// The record is a plain value: copying it saves the lexer for speculative
// parsing and copying it back restores it. Nothing in it owns memory. Decoded
// strings, decoded identifiers, separator-free BigInt digits and message
// texts live in the caller's Arena, which never moves what it handed out, so
// a restored copy never holds a dangling view. Kept comments are an
// arena-backed list whose length is part of the record, so a restore also
// forgets comments recorded after the save.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "global/error.h"
#include "js_ast/arena.h"
#include "js_lexer/tables.h"
#include "logger/logger.h"
#include "string_immutable/identifier_chars.h"

namespace qir::js_lexer {

using js_ast::Arena;
using logger::Loc;
using logger::Range;

/// How the lexer treats JSON text. All false for JavaScript and TypeScript;
/// strict JSON sets is_json only; tsconfig-like files set all three.
struct JSONOptions {
  bool allow_comments = false;
  /// Read only by the JSON parser.
  bool allow_trailing_commas = false;
  bool is_json = false;
};

/// A comment that the lexer recorded (`/*!`, `//!`, or every comment while
/// keep_all_comments is set).
struct KeptComment {
  int32_t loc;
  std::string_view text;
};

/// A growable list whose storage comes from an Arena and whose length lives
/// in the owner's record: copies share storage, and each copy sees only its
/// own first `len` entries.
template <class T>
struct ArenaList {
  T* data = nullptr;
  uint32_t len = 0;
  uint32_t cap = 0;

  void push(Arena& arena, const T& v) {
    if (len == cap) {
      uint32_t ncap = cap + cap / 2 + 8;
      T* nd = arena.allocArray<T>(ncap);
      for (uint32_t i = 0; i < len; i++) nd[i] = data[i];
      data = nd;
      cap = ncap;
    }
    data[len++] = v;
  }
  std::span<const T> items() const { return {data, len}; }
  void clear() { len = 0; }
};

/// The character U+FFFD, which stands for any malformed UTF-8 byte.
inline constexpr int32_t kReplacementChar = 0xFFFD;
/// The message for a decorator, which the output cannot express yet.
inline constexpr std::string_view kDecoratorsNotSupported = "Decorators are not supported yet";

/// Whether `c` is white space other than a line terminator.
bool isWhitespace(int32_t c);

using string_immutable::isIdentifierContinue;
using string_immutable::isIdentifierStart;
using string_immutable::isNonAsciiIdentifierContinue;
using string_immutable::isNonAsciiIdentifierStart;

/// Whether the UTF-8 `text` can be written as an identifier without
/// escapes: not empty, an identifier start followed by identifier parts.
bool isIdentifier(std::string_view text);

/// The range of the identifier, keyword or private name starting at `loc` in
/// `contents`; length 0 when none starts there.
Range rangeOfIdentifier(std::string_view contents, Loc loc);

/// UTF-16 to UTF-8. A high surrogate followed by a low one makes one code
/// point; any other unit, a lone surrogate included, is encoded by itself.
std::string utf16ToString(std::u16string_view text);
/// The same, appended to `out`.
void utf16AppendTo(std::u16string_view text, std::string& out);
/// The same, into `arena`.
std::string_view utf16ToString(Arena& arena, std::u16string_view text);

/// Appends `c` to `out` as one unit or a surrogate pair.
void appendCodepoint(std::u16string& out, int32_t c);

/// Walks UTF-8 text one code point at a time. A malformed byte reads as
/// U+FFFD of width 1.
struct CodepointIterator {
  std::string_view bytes;
  size_t i = 0;
  uint8_t width = 0;
  int32_t c = -1;

  explicit CodepointIterator(std::string_view text) : bytes(text) {}
  /// The next code point, or -1 at the end.
  int32_t nextCodepoint();
};

/// Decodes one code point at `p` (before `end`); sets `width`. A malformed
/// sequence is U+FFFD of width 1.
int32_t decodeUTF8(const char* p, const char* end, uint8_t& width);

class Lexer {
 public:
  /// Starts lexing `source` and reads the first token. Contents of 2 GiB or
  /// more are FileTooBig (offsets are 32-bit).
  static Result<Lexer> init(logger::Log& log, const logger::Source& source, Arena& arena,
                            JSONOptions json = {});
  /// A lexer positioned before the first code point, no token read yet; the
  /// caller runs step() and next() itself.
  static Lexer initWithoutReading(logger::Log& log, const logger::Source& source, Arena& arena,
                                  JSONOptions json = {});

  // -- scanning ------------------------------------------------------------

  /// Decodes the next code point into code_point/end/current.
  void step();
  /// Scans the next token.
  Result<void> next();
  /// The text of the two code points after the current one.
  std::string_view peek() const;
  /// Rescans the current `/` or `/=` token as a regular expression.
  Result<void> scanRegExp();
  /// With the current token `}`, rescans from it as the rest of a template.
  Result<void> rescanTemplateContinuation();
  /// Reads the next token inside a JSX tag.
  Result<void> nextInsideJSXElement();
  /// Reads the next child token between JSX tags.
  Result<void> nextJSXElementChild();

  // -- expectations --------------------------------------------------------

  /// Records "Expected {token} but found {found}"; Backtrack while the log
  /// is off.
  Result<void> expected(T token);
  /// Demands `token` and moves past the current token either way.
  Result<void> expect(T token);
  void expectedString(std::string_view text);
  /// Records "Unexpected {found}"; the caller then fails.
  void unexpected();
  /// The automatic-semicolon rule.
  Result<void> expectOrInsertSemicolon();
  /// The current token is `word` written without escapes.
  bool isContextualKeyword(std::string_view word) const;
  Result<void> expectContextualKeyword(std::string_view word);
  /// Consumes one `<`, splitting `<=`, `<<` and `<<=`.
  Result<void> expectLessThan(bool isInsideJSXElement = false);
  /// Consumes one `>`, splitting `>=`, `>>`, `>>>`, `>>=` and `>>>=`.
  Result<void> expectGreaterThan(bool isInsideJSXElement = false);

  // -- messages ------------------------------------------------------------

  /// Records an error at `loc` (once per offset; nothing while the log is off).
  void addError(uint32_t loc, std::string_view text);
  void addRangeError(Range r, std::string_view text);
  /// Records `text` at the token start; returns SyntaxError.
  Error syntaxError(std::string_view text);
  /// A malformed escape in a string, template or identifier. The parser
  /// knows a tagged template's bad escape (which is no error) by this text.
  static constexpr std::string_view kInvalidEscapeMessage = "Invalid escape sequence";
  static constexpr std::string_view kJsonEscapeMessage = "JSON does not support this escape sequence";
  static constexpr std::string_view kJsonControlMessage = "JSON strings cannot hold control characters";
  static constexpr std::string_view kSeparatorMessage = "A numeric separator \"_\" must stand between two digits";

  // -- values --------------------------------------------------------------

  /// The current token's range.
  Range range() const { return Range{Loc{static_cast<int32_t>(start)}, static_cast<int32_t>(end - start)}; }
  Loc loc() const { return Loc{static_cast<int32_t>(start)}; }
  /// The current token's source text.
  std::string_view raw() const { return slice(start, end - start); }
  /// What messages call the current token: its text, or "end of file".
  std::string_view foundText() const;
  /// The current string or template value in UTF-8 (a view when raw, else
  /// converted into the arena).
  std::string_view stringLiteralUTF8();
  /// Kept comments recorded so far; the statement-list parser empties them.
  std::span<const KeptComment> keptComments() const { return kept_comments.items(); }
  void clearKeptComments() { kept_comments.clear(); }

  /// Decodes the escapes of `text` (starting at source offset `start`) into
  /// `out`. Legacy octal escapes (`\033`, `\8`) are decoded only with
  /// `allowLegacyOctal` (string literals), noting the first one's offset in
  /// legacy_octal_escape_loc; elsewhere they are a syntax error.
  Result<void> decodeEscapeSequences(uint32_t textStart, std::string_view text, std::u16string& out,
                                     bool allowLegacyOctal = false);
  /// Appends `text` to `out` with HTML character references replaced.
  void decodeJSXEntities(std::string_view text, std::u16string& out) const;

  // -- the record ----------------------------------------------------------

  logger::Log* log = nullptr;
  JSONOptions json;
  const logger::Source* source = nullptr;
  /// Just past the current code point.
  uint32_t current = 0;
  /// The first byte of the current token.
  uint32_t start = 0;
  /// The current code point; after next() the token is start..end.
  uint32_t end = 0;
  /// Line feeds decoded so far.
  uint64_t newline_count = 0;
  /// Set when a JSX attribute string ends in a backslash.
  Range jsx_string_range{Loc{-1}, 0};
  T token = T::t_end_of_file;
  bool has_newline_before = false;
  /// A `/* @__PURE__ */` or `/* #__PURE__ */` comment stands before the
  /// current token.
  bool has_pure_comment_before = false;
  bool keep_all_comments = false;
  bool is_legacy_octal_literal = false;
  /// The offset of the current string's first legacy octal escape, or -1;
  /// the parser reports it where the code is strict.
  int32_t legacy_octal_escape_loc = -1;
  /// Speculative parsing: messages are off and expectations backtrack.
  bool log_disabled = false;
  bool in_template_continuation = false;
  /// The raw text of the current string or template is its value.
  bool string_literal_is_raw = true;
  int32_t code_point = -1;
  int32_t last_error_loc = -1;
  /// Identifier text (decoded when written with escapes), a private name
  /// with its `#`, a hashbang line, or BigInt digits.
  std::string_view identifier;
  double number = 0;
  /// Source text between the delimiters of the current string or template.
  std::string_view string_literal_raw;
  /// Decoded text of that token (in the arena); only when not raw.
  std::u16string_view string_literal_utf16;
  ArenaList<KeptComment> kept_comments;
  Arena* arena = nullptr;

 private:
  Lexer() = default;

  /// A view of the contents; offsets come from the scan and are in range.
  std::string_view slice(uint32_t at, uint32_t len) const { return std::string_view(contents_.data() + at, len); }
  int32_t peekByte(uint32_t at) const { return at < contents_.size() ? static_cast<unsigned char>(contents_[at]) : -1; }
  void stepTo(uint32_t offset) {
    current = offset;
    step();
  }
  /// step() inline for an ASCII byte; the end and other code points are
  /// step()'s.
  void stepFast() {
    if (current < contents_.size()) {
      const auto b = static_cast<unsigned char>(contents_[current]);
      if (b < 0x80) {
        end = current;
        code_point = b;
        current++;
        newline_count += b == '\n';
        return;
      }
    }
    step();
  }
  void stepToFast(uint32_t offset) {
    current = offset;
    stepFast();
  }
  /// Past the run of ASCII blanks and line breaks that starts at the
  /// decoded blank `code_point`, counting its lines; the code point after
  /// the run is decoded.
  void skipBlankRun();
  /// The whole dispatch of next(), from the blanks before the token on.
  Result<void> nextToken();
  Result<void> scanIdentifierTail();
  Result<void> scanIdentifierWithEscapes(bool isPrivate);
  Result<void> scanNumber();
  Result<void> scanString(int32_t quote);
  Result<void> scanTemplatePart();
  Result<void> finishStringLiteral(uint32_t rawStart, uint32_t rawEnd, bool needsDecode);
  Result<void> scanBlockComment();
  void scanLineCommentBody();
  void scanCommentText(uint32_t commentStart, uint32_t commentEnd);
  /// The text holds "@license" or "@preserve".
  static bool hasLegalTag(std::string_view text);
  /// A block comment (delimiters included) that marks a call as pure.
  static bool isPureAnnotation(std::string_view text);
  Result<void> jsonComment(uint32_t commentStart);
  void splitToken(T next);
  bool fixJSXText(uint32_t runStart, uint32_t runEnd, std::u16string& out) const;
  std::string_view keep(std::string_view text);

  std::string_view contents_;
};

/// Formats a message: each "{s}" in `fmt` takes the next argument.
std::string formatMessage(std::string_view fmt, std::initializer_list<std::string_view> args);

/// The code point of an HTML named character reference, or -1.
int32_t jsxEntity(std::string_view name);
/// The number of named character references known (253).
size_t jsxEntityCount();

}  // namespace qir::js_lexer
