// String helpers: concatenation, UTF-16 against UTF-8, the conversions,
// ASCII case folding, and the process allocator object.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "allocators/c_allocator.h"
#include "string_immutable/strings.h"

namespace {

namespace strings = qir::strings;
using qir::memory_allocator::Block;
using qir::memory_allocator::CAllocator;

// Checks the string helpers against tables of literal inputs and results, then drives the C
// allocator through the life of two blocks. The conversion tests are tied together: the UTF-8
// length count must agree with the converter, and a valid text must survive the way to UTF-16 and
// back. Malformed input is part of the contract, so lone surrogates and broken UTF-8 have exact
// expected results too. The allocator steps depend on their order, since each resize acts on the
// block left by the one before.
TEST(StringImmutable, Cat) {
  struct Case {
    std::string first, second, expected;
  };
  // The row with a NUL gives its length, 3, because a std::string built from the bare literal
  // would stop at the NUL and hold only "a".
  const std::vector<Case> cases = {
      {"", "", ""}, {"a", "", "a"}, {"", "b", "b"}, {"/dir", "/file.js", "/dir/file.js"},
      {std::string("a\0b", 3), "c", std::string("a\0bc", 4)},
  };
  for (const Case& c : cases) {
    auto r = strings::cat(c.first, c.second);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.expected);
  }
  // Compared with a default string's capacity rather than a number, because the size of the inline
  // buffer depends on the standard library.
  EXPECT_EQ(strings::cat("", "")->capacity(), std::string().capacity()) << "nothing allocated";
}

TEST(StringImmutable, Utf16EqlString) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
    bool equal;
  };
  // A surrogate pair counts as one code point: 0xD83D, 0xDE00 is 0x10000 + (0x3D << 10) + 0x200 =
  // U+1F600, which is f0 9f 98 80 in UTF-8. A surrogate without its partner matches the three-byte
  // form of its own value. Both texts must end together, so a prefix on either side is unequal.
  const std::vector<Case> cases = {
      {u"", "", true},
      {u"", "a", false},
      {u"a", "", false},
      {u"abc", "abc", true},
      {u"ab", "abc", false},
      {u"abc", "ab", false},
      {u"abd", "abc", false},
      {u"\u00e9", "\xc3\xa9", true},
      {u"\u00e9", "e", false},
      {u"\u20ac", "\xe2\x82\xac", true},
      {{0xD83D, 0xDE00}, "\xf0\x9f\x98\x80", true},
      {{0xD840, 0xDC00}, "\xf0\xa0\x80\x80", true},  // U+20000
      {{0xDBFF, 0xDFFF}, "\xf4\x8f\xbf\xbf", true},  // U+10FFFF
      {{0xD800}, "\xed\xa0\x80", true},              // lone high surrogate
      {{0xDC00}, "\xed\xb0\x80", true},              // lone low surrogate
      {{0xD800, u'a'}, "\xed\xa0\x80" "a", true},
      {{0xD83D, 0xDE00}, "\xed\xa0\xbd\xed\xb8\x80", false},  // a pair is one code point
      {{0xD83D, 0xDE00}, "\xf0\x9f\x98", false},              // UTF-8 ends too early
      {u"\u00e9x", "\xc3\xa9", false},
  };
  for (size_t i = 0; i < cases.size(); i++) {
    EXPECT_EQ(strings::utf16EqlString(cases[i].utf16, cases[i].utf8), cases[i].equal) << "case " << i;
  }
}

TEST(StringImmutable, Utf16ToUtf8AndBack) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  };
  // In 0xD800, 0xD800, 0xDC00 the first unit is followed by another high surrogate, so it is
  // written alone in three bytes, and the second pairs with 0xDC00 to give U+10000 in four. The
  // last row stands on both sides of each change in encoded length: 1+1+2+2+3+3 = 12 bytes.
  // Literals are split before "b" because a hex escape would take that letter as a further digit.
  const std::vector<Case> cases = {
      {u"", ""},
      {u"plain", "plain"},
      {{0xD83D, 0xDE00}, "\xf0\x9f\x98\x80"},
      {{0xD800}, "\xed\xa0\x80"},
      {{u'a', 0xDC00, u'b'}, "a\xed\xb0\x80" "b"},
      {{0xD800, 0xD800, 0xDC00}, "\xed\xa0\x80\xf0\x90\x80\x80"},
      {u"\u00e9\u4e2d", "\xc3\xa9\xe4\xb8\xad"},
      {{0x0000, 0x007F, 0x0080, 0x07FF, 0x0800, 0xFFFF}, std::string("\0", 1) + "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"},
  };
  for (size_t i = 0; i < cases.size(); i++) {
    EXPECT_EQ(strings::utf16ToUtf8(cases[i].utf16), cases[i].utf8) << "case " << i;
    // The length is computed without converting, so a buffer sized by it is right only while both
    // functions treat lone surrogates alike.
    EXPECT_EQ(strings::utf8LengthOfUtf16(cases[i].utf16), cases[i].utf8.size()) << "case " << i;
  }
  // Valid UTF-8 without surrogates comes back unchanged.
  std::string text = "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80z";
  std::u16string units = strings::utf8ToUtf16(text);
  EXPECT_EQ(units, (std::u16string{u'a', 0x00E9, 0x4E2D, 0xD83D, 0xDE00, u'z'}));
  EXPECT_EQ(strings::utf16ToUtf8(units), text);
}

TEST(StringImmutable, DecodeUtf8RejectsBadSequences) {
  struct Case {
    std::string bytes;
    uint32_t codePoint;
    uint8_t length;
    bool valid;
  };
  // Every failure yields U+FFFD with length 1, however many bytes the bad sequence seemed to have,
  // so a caller that advances by the length always moves on and looks at the next byte afresh.
  const std::vector<Case> cases = {
      {"A", 'A', 1, true},
      {"\xc3\xa9", 0xE9, 2, true},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4, true},
      {"\xc0\xaf", 0xFFFD, 1, false},          // overlong
      {"\xe0\x80\xaf", 0xFFFD, 1, false},      // overlong
      {"\xed\xa0\x80", 0xFFFD, 1, false},      // surrogate
      {"\xf4\x90\x80\x80", 0xFFFD, 1, false},  // above U+10FFFF
      {"\xc3", 0xFFFD, 1, false},              // truncated
      {"\xc3(", 0xFFFD, 1, false},             // bad continuation
      {"\x80", 0xFFFD, 1, false},              // stray continuation
      {"\xff", 0xFFFD, 1, false},
  };
  for (size_t i = 0; i < cases.size(); i++) {
    auto d = strings::decodeUtf8(cases[i].bytes, 0);
    EXPECT_EQ(d.codePoint, cases[i].codePoint) << "case " << i;
    EXPECT_EQ(d.length, cases[i].length) << "case " << i;
    EXPECT_EQ(d.valid, cases[i].valid) << "case " << i;
    // A text is valid when each of its sequences is, wherever it stands.
    EXPECT_EQ(strings::isValidUtf8("ok " + cases[i].bytes), cases[i].valid) << "case " << i;
  }
  EXPECT_TRUE(strings::isValidUtf8(""));
  // Only the bad byte is replaced; decoding resumes directly after it, so the "b" is kept.
  EXPECT_EQ(strings::utf8ToUtf16("a\xff" "b"), (std::u16string{u'a', 0xFFFD, u'b'}));
}

TEST(StringImmutable, AsciiCaseFolding) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  // The pairs "@" and "`" (0x40, 0x60) and "[" and "{" (0x5B, 0x7B) differ by 0x20 just as letters
  // do, so folding by setting that bit without a range check would wrongly match them. The bytes
  // 0x89 and 0xA9 differ by the same bit and must stay distinct.
  const std::vector<Case> cases = {
      {"README", "readme", true}, {"Package.JSON", "package.json", true}, {"abc", "abd", false},
      {"abc", "ab", false},       {"\xc3\x89", "\xc3\xa9", false},     {"", "", true},
      {"@[`{", "@[`{", true},     {"@", "`", false},                   {"[", "{", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strings::eqlCaseInsensitiveAscii(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
  EXPECT_TRUE(strings::hasPrefixCaseInsensitiveAscii("Content-Type", "content-"));
  // A text shorter than the prefix or suffix is a plain mismatch, and the comparison must not read
  // beyond its end.
  EXPECT_FALSE(strings::hasPrefixCaseInsensitiveAscii("Con", "content-"));
  EXPECT_TRUE(strings::hasSuffixCaseInsensitiveAscii("INDEX.JS", ".js"));
  EXPECT_FALSE(strings::hasSuffixCaseInsensitiveAscii("js", ".js"));
  EXPECT_EQ(strings::toLowerAsciiString("Node_Modules/\xc3\x89"), "node_modules/\xc3\x89");

  char buffer[8];
  bool fits = false;
  // "TsConfig" is exactly 8 bytes and fills the buffer, so no room is needed for a terminator.
  EXPECT_EQ(strings::copyLowercaseAscii("TsConfig", buffer, sizeof buffer, fits), "tsconfig");
  EXPECT_TRUE(fits);
  // Eleven bytes do not fit, and the result is empty rather than cut short. The flag was true
  // before this call, so the call itself must clear it.
  EXPECT_EQ(strings::copyLowercaseAscii("TooLongName", buffer, sizeof buffer, fits), "");
  EXPECT_FALSE(fits);

  EXPECT_TRUE(strings::utf16EqlAscii(u"default", "default"));
  EXPECT_FALSE(strings::utf16EqlAscii(u"defaulT", "default"));
  // The unit 0x00E9 and the byte 0xE9 are numerically equal but not ASCII, so they do not match.
  EXPECT_FALSE(strings::utf16EqlAscii(u"\u00e9", "\xe9"));
}

TEST(StringImmutable, CAllocatorResizesOnlyInPlace) {
  auto exact = CAllocator::alloc(10, 1, 0);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->len, 10u);
  // The block is aligned to 8 although an alignment of 1 was requested.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(exact->ptr) % 8, 0u);
  // Shrinking keeps the block.
  EXPECT_EQ(*CAllocator::resize(*exact, 1, 4, 0), 4u);
  // Growing far beyond the block's real size fails; the caller reallocates.
  EXPECT_EQ(CAllocator::resize(*exact, 1, 1 << 20, 0).error(), qir::Error::OutOfMemory);
  // Resizing to 0 frees the block (a leak would fail the sanitizer build).
  EXPECT_EQ(*CAllocator::resize(*exact, 1, 0, 0), 0u);

  // With a last argument of 16 the length is checked as a multiple of 16 from 96 up, not as an
  // exact number; with 0, as above, it was exactly the 10 requested.
  auto rounded = CAllocator::alloc(100, 64, 16);
  ASSERT_TRUE(rounded.ok());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(rounded->ptr) % 64, 0u);
  EXPECT_GE(rounded->len, 96u);
  EXPECT_EQ(rounded->len % 16, 0u);
  auto grown = CAllocator::resize(*rounded, 64, rounded->len, 16);
  ASSERT_TRUE(grown.ok());
  EXPECT_EQ(*grown % 16, 0u);
  // A resize returns only a length and never moves the block, so the original pointer is still the
  // one to free.
  CAllocator::free(*rounded);
}

}  // namespace
