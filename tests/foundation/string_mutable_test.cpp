// MutableString: the growth rule, appends, failure leaving the string as
// it was, and identifier making.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "string_mutable/mutable_string.h"

namespace {

using qir::Error;
using qir::MutableString;

// Exercises the growable string through its capacity rule, its appends, its failures and its
// conversion of text to an identifier. The growth function is first checked alone and then seen
// again in the capacities of a string filled byte by byte. Moves, truncation and shrinking are
// checked on one string in sequence, so each expectation there rests on the calls before it.
TEST(MutableString, CapacityGrowsByHalfPlusEight) {
  struct Case {
    size_t start;
    size_t needed;
    size_t expected;
  };
  // A capacity that already suffices is kept; otherwise it becomes c + c/2 + 8 until it does. From
  // 0 to 100 the steps are 8, 20, 38, 65, 105, and from 10 to 11 one step gives 23.
  const std::vector<Case> cases = {
      {0, 0, 0}, {0, 1, 8}, {0, 8, 8}, {0, 9, 20}, {0, 21, 38}, {0, 100, 105}, {10, 10, 10}, {10, 11, 23}, {100, 151, 158},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MutableString::grownCapacity(c.start, c.needed), c.expected) << c.start << " -> " << c.needed;
  }
  // Appends follow the rule byte by byte.
  MutableString s;
  std::vector<size_t> capacities;
  for (int i = 0; i < 40; i++) {
    ASSERT_TRUE(s.appendChar('x').ok());
    if (capacities.empty() || capacities.back() != s.capacity()) capacities.push_back(s.capacity());
  }
  // The 9th, 21st and 39th bytes each find the string full and cause the next step.
  EXPECT_EQ(capacities, (std::vector<size_t>{8, 20, 38, 65}));
  EXPECT_EQ(s.view(), std::string(40, 'x'));
}

TEST(MutableString, Appends) {
  MutableString s = *MutableString::init(4);
  EXPECT_EQ(s.capacity(), 4u);
  // An empty string has no last byte and answers 0.
  EXPECT_EQ(s.lastByte(), 0);
  ASSERT_TRUE(s.append("ab").ok());
  EXPECT_EQ(s.lastByte(), 'b');
  EXPECT_EQ(s.lastLastByte(), 'a');
  ASSERT_TRUE(s.append("").ok());
  ASSERT_TRUE(s.appendRepeated('-', 3).ok());
  ASSERT_TRUE(s.appendInt(0).ok());
  ASSERT_TRUE(s.appendChar(' ').ok());
  ASSERT_TRUE(s.appendInt(-42).ok());
  ASSERT_TRUE(s.appendChar(' ').ok());
  // INT64_MIN has no positive counterpart in 64 bits, so negating it before writing the digits
  // would overflow.
  ASSERT_TRUE(s.appendInt(INT64_MIN).ok());
  ASSERT_TRUE(s.appendChar(' ').ok());
  ASSERT_TRUE(s.appendInt(INT64_MAX).ok());
  EXPECT_EQ(s.view(), "ab---0 -42 -9223372036854775808 9223372036854775807");
  s.truncate(2);
  EXPECT_EQ(s.view(), "ab");
  s.shrinkToFit();
  EXPECT_EQ(s.capacity(), 2u);
  EXPECT_EQ(s.view(), "ab");

  MutableString moved = std::move(s);
  EXPECT_EQ(moved.view(), "ab");
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.capacity(), 0u);
  // A reset drops the contents but keeps the storage, unlike the move above, which leaves its
  // source with none.
  moved.reset();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.capacity(), 2u);

  auto copy = MutableString::initCopy("hello");
  ASSERT_TRUE(copy.ok());
  EXPECT_TRUE(*copy == "hello");
}

TEST(MutableString, FailedGrowthLeavesTheStringUnchanged) {
  MutableString s;
  ASSERT_TRUE(s.append("keep").ok());
  size_t capacity = s.capacity();
  // Added to the 4 bytes held, SIZE_MAX - 2 wraps around to 1, which would look as if it fitted
  // the present capacity.
  auto r = s.growIfNeeded(SIZE_MAX - 2);
  EXPECT_EQ(r.error(), Error::OutOfMemory);
  EXPECT_EQ(s.view(), "keep");
  EXPECT_EQ(s.capacity(), capacity);
  // A capacity that wraps around while growing fails too.
  EXPECT_EQ(s.growIfNeeded(SIZE_MAX / 2 + 1).error(), Error::OutOfMemory);
  EXPECT_EQ(s.view(), "keep");
}

TEST(MutableString, EnsureValidIdentifier) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // A run of unusable bytes becomes a single underscore, whether it is "--" or the six bytes of
  // two CJK characters. A leading digit is kept behind an added underscore, so "2d-array" gives
  // "_2d_array", and an empty input still yields a name.
  const std::vector<Case> cases = {
      {"", "_"},
      {"react", "react"},
      {"$a_1", "$a_1"},
      {"_", "_"},
      {"my-file", "my_file"},
      {"a--b..c", "a_b_c"},
      {"-a", "_a"},
      {"a-", "a_"},
      {"caf\xc3\xa9", "caf_"},
      {"\xc3\xa9t\xc3\xa9", "_t_"},
      {"\xe6\x97\xa5\xe6\x9c\xac", "_"},
      {"lodash.debounce", "lodash_debounce"},
      {"@scope/pkg", "_scope_pkg"},
      // A result must not begin with a digit.
      {"1", "_1"},
      {"2d-array", "_2d_array"},
      {"9lives", "_9lives"},
  };
  for (const Case& c : cases) {
    auto r = MutableString::ensureValidIdentifier(c.input);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.expected) << "input \"" << c.input << "\"";
  }
}

}  // namespace
