// Literal printing: quote choice, escapes of UTF-16 and UTF-8 texts,
// numbers, identifiers held as UTF-16, loader names, source-slice names.

#include <gtest/gtest.h>

#include "js_printer/literals.h"
#include "renamer/renamer.h"

namespace qir::js_printer::test {
namespace {

using js_ast::E::String;

// Gives `f` a writer over a fresh buffer and returns an owned string, so the result does not
// depend on the locals once they are gone.
template <class F>
std::string capture(F&& f) {
  BufferWriter b;
  MemoryWriter w(b);
  f(w);
  return std::string(w.done());
}

// The cheapest quote is the one that needs the fewest escapes. For `""''` plus one backtick the
// costs are 2, 2 and 1, so the backtick wins; for `"'${` each costs 1 and the tie goes to the
// double quote.
TEST(Literals, QuoteChoice) {
  struct Case {
    std::string text;
    char quote;
  };
  std::vector<Case> cases = {
      {"\"'", '`'},           // tie of " and ' goes to ", and ` is cheaper
      {"\"", '\''},           // one double quote only
      {"'", '"'},             // one single quote only
      {"\"\"''`", '`'},       // two of each quote, one backtick
      {"\"'`", '"'},          // one of each
      {"\"'${", '"'},         // ${ counts toward the backtick
      {"", '"'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bestQuoteCharForEString(String(std::string_view(c.text))), c.quote) << c.text;
    // Widening byte by byte gives the same text only because the cases are ASCII; a multi-byte
    // character would turn into several wrong units.
    std::u16string u(c.text.begin(), c.text.end());
    EXPECT_EQ(bestQuoteCharForEString(String(std::u16string_view(u))), c.quote) << c.text;
  }
}

TEST(Literals, UTF16Escapes) {
  struct Case {
    std::u16string text;
    char quote;
    // Holds the body only; the surrounding quotes are not part of what printQuotedUTF16 writes.
    const char* expected;
  };
  std::vector<Case> cases = {
      {{u'a', 0, u'1'}, '"', "a\\x001"},
      {{u'a', 0}, '"', "a\\0"},
      {u"a\nb", '`', "a\nb"},
      {u"a\nb", '"', "a\\nb"},
      {{7, 8, 11, 12, 13, 9}, '"', "\\x07\\b\\v\\f\\r\t"},
      {u"\"'`", '"', "\\\"'`"},
      {u"\"'`", '\'', "\"\\'`"},
      {u"\"'`${$", '`', "\"'\\`\\${$"},
      {u"\\", '"', "\\\\"},
      {{0x2028, 0x2029, 0xFEFF}, '"', "\\u2028\\u2029\\uFEFF"},
      {{0xD83D, u'x'}, '"', "\\uD83Dx"},
      {{0xD83D, 0xD83D}, '"', "\\uD83D\\uD83D"},
      {{0xD83D, 0xDE00}, '"', "\xF0\x9F\x98\x80"},
      {u"\u00e9\u4e2d", '"', "\xC3\xA9\xE4\xB8\xAD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(capture([&](WriterBase& w) { printQuotedUTF16(w, c.text, c.quote); }), c.expected);
  }
}

TEST(Literals, UTF8Escapes) {
  struct Case {
    const char* text;
    char quote;
    const char* expected;
  };
  // Raw literal text: only the quote gets a backslash; escapes stay.
  std::vector<Case> raw = {
      {"a\"b", '"', "a\\\"b"},
      {"a\\\"b", '"', "a\\\"b"},
      {"a'b", '"', "a'b"},
      {"a${b}`", '`', "a\\${b}\\`"},
      {"a\\${b}", '`', "a\\${b}"},
  };
  // A quote that already follows a backslash must not get a second one: `\\"` would end the string
  // early.
  for (const Case& c : raw)
    EXPECT_EQ(capture([&](WriterBase& w) { printUTF8StringEscapedQuotes(w, c.text, c.quote); }), c.expected);
  // Decoded values (paths, names): the value survives whatever the quote.
  struct Quoted {
    const char* text;
    // Whether a backtick may be chosen at all. For `a"b'c` it saves the escape when allowed; for
    // `${x}"'` it is allowed but costs one escape like the others, so the tie still goes to the
    // double quote.
    bool backtick;
    const char* expected;
  };
  std::vector<Quoted> quoted = {
      {"./a.js", false, "\"./a.js\""},
      {"a\"b", false, "'a\"b'"},
      {"a\"b'c", false, "\"a\\\"b'c\""},
      {"a\"b'c", true, "`a\"b'c`"},
      {"a\\b", false, "\"a\\\\b\""},
      {"a\nb\r\xE2\x80\xA8", false, "\"a\\nb\\r\\u2028\""},
      {"${x}\"'", true, "\"${x}\\\"'\""},
  };
  for (const Quoted& c : quoted)
    EXPECT_EQ(capture([&](WriterBase& w) { printQuotedUTF8(w, c.text, c.backtick); }), c.expected) << c.text;
  // Text that is no escaped literal (JSX): backslashes and breaks escaped.
  EXPECT_EQ(capture([&](WriterBase& w) { printRawTextEscaped(w, "a\\n\nb\"", '"'); }), "a\\\\n\\nb\\\"");
}

// The cases sit on both sides of each switch in notation: plain digits below 1e21 and down to
// 1e-6, an exponent beyond. 9007199254740993 is 2^53 + 1, which a double cannot hold, so the
// literal itself is already ...992.
TEST(Literals, Numbers) {
  struct Case {
    double v;
    const char* expected;
  };
  // As Number.prototype.toString writes them.
  std::vector<Case> cases = {
      {0, "0"},          {42, "42"},
      {4294967294.0, "4294967294"},
      {4294967295.0, "4294967295"},
      {0.1, "0.1"},  {0.5, "0.5"},
      {1.5, "1.5"},  {123.25, "123.25"}, {3.14159, "3.14159"},
      {2.5e-10, "2.5e-10"}, {1e21, "1e+21"}, {1.5e21, "1.5e+21"},
      {1e20, "100000000000000000000"}, {123456789012345680000.0, "123456789012345680000"},
      {1e-6, "0.000001"}, {1.5e-6, "0.0000015"},
      {1e-7, "1e-7"}, {1e100, "1e+100"},
      {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.30000000000000004, "0.30000000000000004"},
      {9007199254740993.0, "9007199254740992"},
  };
  for (const Case& c : cases) {
    std::string out = capture([&](WriterBase& w) { printNonNegativeFloat(w, c.v); });
    EXPECT_EQ(out, c.expected);
    // Exact comparison on purpose: the text must read back as the very same double, which also
    // checks the expected strings.
    EXPECT_EQ(std::strtod(out.c_str(), nullptr), c.v) << out;
  }
}

TEST(Literals, IdentifiersAndLoaderNames) {
  EXPECT_EQ(capture([](WriterBase& w) { printIdentifierUTF16(w, u"ab\u00e9"); }), "ab\xC3\xA9");
  // Printing stops at a lone surrogate, so the `b` after it is lost too.
  EXPECT_EQ(capture([](WriterBase& w) { printIdentifierUTF16(w, std::u16string{u'a', 0xDC00, u'b'}); }), "a");
  EXPECT_EQ(capture([](WriterBase& w) { printIdentifierUTF16(w, std::u16string{0xD835, 0xDC00}); }),
            "\xF0\x9D\x90\x80");
  struct Id {
    const char* text;
    bool identifier;
  };
  // Only the characters count, so the reserved word `default` passes. U+200C may continue a name
  // but not start one. Its literal is split before `b` because the hex escape would otherwise take
  // that letter as another digit.
  for (const Id& c : std::vector<Id>{{"a", true},
                                     {"_$1", true},
                                     {"default", true},
                                     {"a\xE2\x80\x8C" "b", true},
                                     {"1a", false},
                                     {"a-b", false},
                                     {"\xC3\xA9", true},
                                     {"\xF0\x9E\xB8\x80", true},
                                     {"a\xC2\xB1", false},
                                     {"\xE2\x80\x8C", false},
                                     {"", false}}) {
    EXPECT_EQ(isIdentifierUTF8(c.text), c.identifier) << c.text;
  }
  EXPECT_TRUE(isIdentifierUTF16(u"\u00e9t\u00e9"));
  EXPECT_TRUE(isIdentifierUTF16(u"\U0001EE00x"));
  // This is the first half of the pair for U+1EE00, the letter accepted just above.
  EXPECT_FALSE(isIdentifierUTF16(std::u16string{0xD83B}));
  EXPECT_FALSE(isIdentifierUTF16(u"1a"));
  struct L {
    uint32_t id;
    const char* expected;
  };
  // Lowercase hex without padding: 26 is 0x1a, hence `$1a`.
  for (const L& c : std::vector<L>{{0, "$0"}, {26, "$1a"}, {255, "$ff"}, {0xffffffff, "$ffffffff"}})
    EXPECT_EQ(capture([&](WriterBase& w) { printLoaderName(w, c.id); }), c.expected);
}

TEST(Renamer, NamesFromSymbolsAndSourceSlices) {
  std::string text = "0123456789abcdefgh";
  logger::Source source = logger::Source::initPathString("x.js", text);
  std::vector<js_ast::Symbol> symbols = {js_ast::Symbol("first", js_ast::Symbol::Kind::other),
                                         js_ast::Symbol("second", js_ast::Symbol::Kind::other)};
  std::span<const js_ast::Symbol> lists[1] = {symbols};
  // A Ref's first number picks the symbol and its second the list, so Ref(1, 0) is `second`. The
  // spans own nothing: `symbols` and `lists` must outlive `r`.
  renamer::Renamer r(std::span<const std::span<const js_ast::Symbol>>(lists, 1), source);
  EXPECT_EQ(r.nameForSymbol(js_ast::Ref::sourceSlice(10, 3)), "abc");
  EXPECT_EQ(r.nameForSymbol(js_ast::Ref(1, 0)), "second");
  // A slice never raises the invalid-symbol error, whatever its fields.
  EXPECT_EQ(r.nameForSymbol(js_ast::Ref(0, js_ast::Ref::kMaxIndex, true)), "");
}

}  // namespace
}  // namespace qir::js_printer::test
