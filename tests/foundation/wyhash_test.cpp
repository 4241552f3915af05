// Wyhash: pinned values, the streaming form against the one-shot form, and
// every input byte taking part in the hash whatever the tail length.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "string_immutable/wyhash.h"

namespace {

using qir::Wyhash;
using qir::wyhash;

// Holds the hash to fixed results and checks that its two forms agree. The pinned table goes
// through both the one-shot function and the streaming hasher; later tests take the one-shot
// result as the reference for generated texts cut in many places. The remaining tests look for
// input that is ignored: single bytes, the length and the seed.
struct Vector {
  uint64_t seed;
  std::string input;
  uint64_t expected;
};

// These values catch a change to the algorithm that alters both forms alike, which comparing one
// with the other cannot show. Zero is a possible hash, as the empty input with seed 0 shows, so it
// cannot serve as a mark for "no hash".
const std::vector<Vector> kVectors = {
    {999, "/", 0x78be4066aacc2c45ull},
    {0, "", 0x0ull},
    {1, "a", 0xbed235177f41d328ull},
    {2, "abc", 0xbe348debe59b27c3ull},
    {3, "message digest", 0x37320f657213a290ull},
    {4, "abcdefghijklmnopqrstuvwxyz", 0xd0b270e1d8a7019cull},
    {5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 0x602a1894d3bbfe7full},
    {6, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     0x829e9c148b75970eull},
};

// Fixed keys are hashed when the program is built.
static_assert(wyhash(999, "/") == 0x78be4066aacc2c45ull);

TEST(Wyhash, PinnedValues) {
  for (const Vector& v : kVectors) {
    EXPECT_EQ(wyhash(v.seed, v.input), v.expected) << "seed " << v.seed << " input \"" << v.input << "\"";
    Wyhash h(v.seed);
    h.update(v.input);
    EXPECT_EQ(h.final(), v.expected) << "streamed, input \"" << v.input << "\"";
  }
}

// The multiplier is odd, so the first 256 bytes are all different (7, 138, 13, ...), and a piece
// hashed twice, dropped or out of place alters the content.
std::string sampleText(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s.push_back(static_cast<char>((i * 131 + 7) & 0xff));
  return s;
}

TEST(Wyhash, StreamingEqualsOneShotForEverySplit) {
  for (size_t len : {0, 1, 7, 8, 16, 31, 32, 33, 63, 64, 65, 100, 130}) {
    std::string input = sampleText(len);
    uint64_t expected = wyhash(42, input);
    // Both ends are included, so the first or the second update is sometimes empty and must change
    // nothing.
    for (size_t i = 0; i <= len; i++) {
      Wyhash h(42);
      h.update(std::string_view(input).substr(0, i));
      h.update(std::string_view(input).substr(i));
      ASSERT_EQ(h.final(), expected) << "length " << len << " split at " << i;
    }
    // Three pieces at every pair of cut points.
    for (size_t i = 0; i <= len; i += 3) {
      for (size_t j = i; j <= len; j += 5) {
        Wyhash h(42);
        h.update(std::string_view(input).substr(0, i));
        h.update(std::string_view(input).substr(i, j - i));
        h.update(std::string_view(input).substr(j));
        ASSERT_EQ(h.final(), expected) << "length " << len << " cuts " << i << "," << j;
      }
    }
    Wyhash bytewise(42);
    // The view covers only the loop variable, so the hasher must take in each byte before update
    // returns.
    for (char c : input) bytewise.update(std::string_view(&c, 1));
    ASSERT_EQ(bytewise.final(), expected) << "length " << len << " byte by byte";
  }
}

TEST(Wyhash, FinalLeavesTheHasherUsable) {
  std::string input = sampleText(90);
  Wyhash h(7);
  h.update(std::string_view(input).substr(0, 40));
  // Asking for the hash midway must not fold the unfinished tail into the state, or the updates
  // after it would give a different result from hashing all 90 bytes at once.
  EXPECT_EQ(h.final(), wyhash(7, std::string_view(input).substr(0, 40)));
  h.update(std::string_view(input).substr(40));
  EXPECT_EQ(h.final(), wyhash(7, input));
}

TEST(Wyhash, EveryByteAndTheLengthCount) {
  // A change of any one byte, for every tail length, changes the hash; so
  // does appending a zero byte.
  for (size_t len = 1; len <= 70; len++) {
    std::string input = sampleText(len);
    uint64_t base = wyhash(0, input);
    for (size_t p = 0; p < len; p++) {
      std::string changed = input;
      changed[p] = static_cast<char>(changed[p] ^ 0x01);
      ASSERT_NE(wyhash(0, changed), base) << "length " << len << " byte " << p;
    }
    // The added zero can be told from padding of a short tail only if the length takes part in the
    // hash.
    ASSERT_NE(wyhash(0, input + std::string(1, '\0')), base) << "length " << len;
  }
}

TEST(Wyhash, SeedMatters) {
  EXPECT_NE(wyhash(0, "/project/src"), wyhash(999, "/project/src"));
  EXPECT_NE(wyhash(1, "body"), wyhash(0, "body"));
}

}  // namespace
