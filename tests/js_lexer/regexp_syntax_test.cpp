// The regular-expression checker: what the engines accept with and without
// the `u` and `v` flags, and where a rejected literal is reported.
#include <gtest/gtest.h>

#include <string>

#include "js_lexer/regexp_syntax.h"

namespace {

using qir::js_lexer::checkRegExpLiteral;

// The checker gets each literal whole, with slashes and flags, and answers with an empty optional
// when it accepts. Several entries pass only because they lack `u`: `/\2(a)/` names a second group
// where there is one, and `/\q/` escapes a plain letter. The table of invalid literals holds such
// forms with `u` added.
TEST(RegExpSyntax, ValidLiteralsPass) {
  const char* valid[] = {
      "/a+b*c?/", "/a{2}b{2,}c{2,3}?/", "/[a-z0-9_$]/gi", "/[/]/", "/\\//", "/[^\\]\\\\]/",
      // Without `u` the browsers' leniency holds.
      "/{/", "/a{/", "/}/", "/]/", "/\\q/", "/\\8/", "/[\\d-a]/", "/(?=a)*/", "/\\k/", "/\\c/", "/[\\c_]/",
      "/\\1(a)/", "/\\2(a)/", "/\\u{12}/", "/\\x4/",
      // Named groups and references, forward ones included.
      "/(?<year>\\d{4})-\\k<year>/", "/\\k<a>(?<a>x)/", "/(?<$a1>.)/u",
      // Lookbehind, modifiers, dotAll, indices, sticky.
      "/(?<=a)b(?<!c)/", "/(?i:a)(?-s:.)(?m-i:^)/", "/./dgimsy",
      // With `u`: escapes of syntax characters, properties, code points.
      "/\\p{Script=Greek}\\P{L}/u", "/[\\-a]/u", "/\\u{1F600}/u", "/[\\u{1F600}-\\u{1F64F}]/u",
      "/[\\uD83D\\uDE00-\\uD83D\\uDE4F]/u", "/[😀-😂]/u", "/\\0/u", "/(a)\\1/u",
      // With `v`: nested classes and set operations.
      "/[[a-z]--[aeiou]]/v", "/[\\p{L}&&\\p{ASCII}]/v", "/[\\q{abc|d}]/v",
  };
  for (const char* literal : valid) {
    auto problem = checkRegExpLiteral(literal);
    // EXPECT lets the loop go on, so one wrongly rejected literal does not hide the rest.
    EXPECT_FALSE(problem.has_value()) << literal << ": " << (problem ? problem->message : "");
  }
}

TEST(RegExpSyntax, InvalidLiteralsNameTheFaultAndItsPlace) {
  struct Case {
    const char* literal;
    const char* message;
    uint32_t offset;
  };
  // The place is not the same for each kind of fault. An unclosed group is reported at the last
  // character of the pattern, so `/(a/` gives 2, while an unclosed class is reported at its
  // bracket, so `/[a/v` gives 1. A range out of order points at its first member.
  const Case cases[] = {
      {"/+/", "Nothing to repeat in regular expression", 1},
      {"/a**/", "Nothing to repeat in regular expression", 3},
      {"/^*/", "Nothing to repeat in regular expression", 2},
      {"/\\b+/", "Nothing to repeat in regular expression", 3},
      {"/(?<=a)?/", "Nothing to repeat in regular expression", 7},
      {"/{1}/", "Nothing to repeat in regular expression", 1},
      {"/(?!.){0,}?/u", "Nothing to repeat in regular expression", 6},
      {"/a/gg", "Duplicate flag \"g\" in regular expression", 4},
      {"/a/x", "Invalid regular expression flag \"x\"", 3},
      {"/a/uv", "The regular expression flags \"u\" and \"v\" cannot be used together", 3},
      {"/(/", "Unterminated group in regular expression", 1},
      {"/(a/", "Unterminated group in regular expression", 2},
      {"/a)/", "Unmatched \")\" in regular expression", 2},
      {"/(?x)/", "Invalid group in regular expression", 1},
      {"/(?<1a>x)/", "Invalid capture group name in regular expression", 4},
      {"/[b-a]/", "Range out of order in character class", 2},
      {"/[😀-😂]/", "Range out of order in character class", 2},  // two units each without `u`
      {"/a{2,1}/", "Numbers out of order in {} quantifier in regular expression", 2},
      {"/{*/u", "Lone quantifier brackets in regular expression", 1},
      {"/}?/u", "Lone quantifier brackets in regular expression", 1},
      {"/]/u", "Lone quantifier brackets in regular expression", 1},
      {"/\\1/u", "Invalid back reference in regular expression", 1},
      {"/\\k<b>(?<a>x)/", "Invalid named reference in regular expression", 1},
      {"/\\k/u", "Invalid named reference in regular expression", 1},
      {"/\\q/u", "Invalid escape in regular expression", 1},
      {"/\\x4/u", "Invalid escape in regular expression", 1},
      {"/\\u{110000}/u", "Invalid Unicode escape in regular expression", 1},
      {"/\\c1/u", "Invalid unicode escape in regular expression", 1},
      {"/\\p/u", "Invalid property name in regular expression", 1},
      {"/\\00/u", "Invalid decimal escape in regular expression", 1},
      {"/[\\d-a]/u", "Invalid character class in regular expression", 2},
      {"/[\\1]/u", "Invalid class escape in regular expression", 2},
      {"/[a/v", "Unterminated character class in regular expression", 1},
  };
  for (const Case& c : cases) {
    auto problem = checkRegExpLiteral(c.literal);
    // Must be an ASSERT, because the lines below read through the optional and that is undefined
    // when it is empty.
    ASSERT_TRUE(problem.has_value()) << c.literal;
    EXPECT_EQ(problem->message, c.message) << c.literal;
    EXPECT_EQ(problem->offset, c.offset) << c.literal;
  }
}

// Groups are tracked without recursion: deep nesting is only a long pattern.
TEST(RegExpSyntax, DeepNestingNeedsNoStack) {
  // The pattern has 200000 groups, one inside the other, 400003 characters in all. A checker that
  // called itself for each group would risk running out of stack here.
  std::string deep = "/" + std::string(200000, '(') + "a" + std::string(200000, ')') + "/";
  EXPECT_FALSE(checkRegExpLiteral(deep).has_value());
  // With no group closed, all 200000 are still pending when the pattern ends, and that must come
  // back as an ordinary problem.
  std::string open = "/" + std::string(200000, '(') + "/";
  ASSERT_TRUE(checkRegExpLiteral(open).has_value());
}

}  // namespace
