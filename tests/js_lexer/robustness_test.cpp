// Arbitrary input never crashes, loops or reads outside the text: every mode
// of the lexer either moves forward or reports, and every token lies inside
// the contents.

#include <gtest/gtest.h>

#include <random>

#include "lex_helpers.h"

namespace qir::js_lexer {
namespace {

// Joins random pieces until the text has at least `len` bytes. The last piece may overrun:
// "instanceof" has 10 bytes, so the result can be up to `len` + 9 long. A `len` of 0 gives an
// empty text.
std::string randomText(std::mt19937& rng, size_t len) {
  // Broken UTF-8 is included on purpose, and neighbours may complete each other: "\xC3" followed
  // by "\x80" is a valid character. The NUL needs its explicit length, since a view made from a
  // plain C string would stop before it.
  static const std::string_view pieces[] = {
      "a", "Z", "_", "$", "0", "9", "x", "n", "e", ".", "..", "'", "\"", "`", "${", "}", "{", "\\", "\\u", "\\u{",
      "\\x", "/", "/*", "*/", "//", "*", "\n", "\r", "\r\n", " ", "\t", "#", "#!", "!", "-->", "<!--", "<", ">",
      "=", "?", "?.", "&", "&amp;", "&#", ";", ":", "-", "+", "[", "]", "(", ")", "@", "~", "^", "%", "|",
      "\xC3\xA9", "\xE2\x80\xA8", "\xF0\x9F\x98\x80", "\x80", "\xFF", "\xC3", "\xE2\x80", std::string_view("\0", 1),
      "0x", "0b", "0o", "_", "1e", "08", "07", "if", "in", "instanceof", "\xEF\xBB\xBF", "\x0B", "\xC2\xA0",
  };
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  std::string out;
  while (out.size() < len) out += pieces[pick(rng)];
  return out;
}

// Mixed must stay last: lexAll casts 0, 1 or 2 to a Mode to choose one of the first three for each
// token.
enum class Mode { Normal, InsideTag, Child, Mixed };

/// Lexes until the end, an error, or a token that the parser would report.
void lexAll(const std::string& text, Mode mode, JSONOptions json, std::mt19937& rng) {
  test::LexFixture f(text);
  // No token is read yet, so the loop below picks the mode for the first token too.
  auto lex = Lexer::initWithoutReading(f.log, f.source, f.arena, json);
  lex.step();
  std::uniform_int_distribution<int> coin(0, 3);
  size_t steps = 0;
  uint32_t lastEnd = 0;
  for (;;) {
    // The coin gives 0 to 3, and 3 % 3 is 0 again, so Normal comes up about half the time and the
    // other two a quarter each.
    Mode m = mode == Mode::Mixed ? static_cast<Mode>(coin(rng) % 3) : mode;
    Result<void> r = success();
    // A rescan is tried only while the current token is the `}` it would start from, and just as
    // scanRegExp it replaces a plain next().
    if (lex.token == T::t_close_brace && mode == Mode::Mixed && coin(rng) == 0) {
      r = lex.rescanTemplateContinuation();
    } else if ((lex.token == T::t_slash || lex.token == T::t_slash_equals) && coin(rng) < 2) {
      r = lex.scanRegExp();
    } else if (m == Mode::InsideTag) {
      r = lex.nextInsideJSXElement();
    } else if (m == Mode::Child) {
      r = lex.nextJSXElementChild();
    } else {
      r = lex.next();
    }
    // A reported error is a good outcome here. Only a crash, a bad range or a lack of progress
    // fails the test.
    if (!r.ok()) break;
    ASSERT_LE(lex.start, lex.end) << text;
    ASSERT_LE(lex.end, text.size()) << text;
    ASSERT_LE(lex.current, text.size()) << text;
    if (lex.token == T::t_end_of_file && lex.end == text.size()) break;
    if (lex.token == T::t_syntax_error) break;
    // A JSON comment is a t_end_of_file token covering the comment; the
    // scan resumes after it.
    if (lex.token == T::t_end_of_file && lex.end == lastEnd) break;
    lastEnd = lex.end;
    // A generous cap that turns an endless loop into a failure: a text of 10 bytes may take at
    // most 55 steps.
    ASSERT_LT(++steps, text.size() * 4 + 16) << "no progress: " << text;
    if (lex.token == T::t_string_literal && !lex.string_literal_is_raw) {
      (void)utf16ToString(lex.string_literal_utf16);
    }
  }
}

TEST(Robustness, RandomTextInEveryMode) {
  std::mt19937 rng(12345);
  JSONOptions modes[] = {{}, {false, false, true}, {true, true, true}};
  // Lengths repeat every 64 rounds and options every 3, so each length meets each option set
  // within 192 rounds.
  for (int i = 0; i < 3000; i++) {
    std::string text = randomText(rng, 1 + i % 64);
    for (Mode m : {Mode::Normal, Mode::InsideTag, Mode::Child, Mode::Mixed}) lexAll(text, m, modes[i % 3], rng);
    // An ASSERT inside lexAll returns from lexAll only, so the test has to stop itself.
    if (HasFatalFailure()) return;
  }
}

TEST(Robustness, TextOperationsOnRandomBytes) {
  std::mt19937 rng(777);
  std::uniform_int_distribution<int> byte(0, 255);
  test::LexFixture f("");
  auto lex = Lexer::initWithoutReading(f.log, f.source, f.arena);
  for (int i = 0; i < 3000; i++) {
    std::string text = randomText(rng, i % 40);
    // Odd rounds overwrite one byte with any value, which reaches bytes the pieces never contain.
    if (i % 2 && !text.empty()) text[static_cast<size_t>(i) % text.size()] = static_cast<char>(byte(rng));
    std::u16string out;
    lex.decodeJSXEntities(text, out);
    out.clear();
    (void)lex.decodeEscapeSequences(0, text, out);
    (void)isIdentifier(text);
    // Starts at each byte, inside multi-byte characters as well, and also at the very end, where
    // no text is left.
    for (int32_t at = 0; at <= static_cast<int32_t>(text.size()); at++) {
      Range r = rangeOfIdentifier(text, Loc{at});
      ASSERT_GE(r.len, 0);
      ASSERT_LE(static_cast<size_t>(at) + static_cast<size_t>(r.len), text.size()) << text;
    }
    CodepointIterator it(text);
    // A code point takes at least one byte, so more steps than bytes means that the iterator is
    // stuck.
    size_t n = 0;
    while (it.nextCodepoint() != -1) ASSERT_LE(++n, text.size());
  }
}

}  // namespace
}  // namespace qir::js_lexer
