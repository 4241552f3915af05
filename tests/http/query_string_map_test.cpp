// Query strings: splitting into pairs, percent decoding, route parameters
// that the query cannot override, repeated names iterated together.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "query_string_map/query_string_map.h"

namespace qir::query_string_map {
namespace {

// "name=v1,v2;…" of every distinct name, in iteration order.
std::string describe(const QueryStringMap& map) {
  std::string out;
  QueryStringMap::Iterator it(map);
  std::array<std::string_view, 8> slots;
  while (auto entry = it.next(slots)) {
    out += std::string(entry->name) + "=";
    for (size_t i = 0; i < entry->values.size(); ++i) out += (i ? "," : "") + std::string(entry->values[i]);
    out += ";";
  }
  return out;
}

TEST(QueryStrings, PairsDecodedAndGrouped) {
  struct Case {
    const char* query;
    const char* expected;
  };
  const Case cases[] = {
      {"a=1&&b", "a=1;b=;"},
      {"a=b=c", "a=b=c;"},
      {"a+b=c%20d", "a+b=c d;"},
      {"x=1&y=2&x=3", "x=1,3;y=2;"},
      {"a=%ZZ&b=2", "b=2;"},
      {"a=%2&b=2", "b=2;"},
      {"a=%", ""},
      {"%zz=1&c=%41%4a%4b", "c=AJK;"},
      // An empty name names nothing; the pairs after it still count.
      {"=x&y=1", "y=1;"},
      // An encoded name is the same name as its plain spelling.
      {"b=1&%62=2", "b=1,2;"},
      {"", ""},
      {"&&&", ""},
  };
  for (const Case& c : cases) {
    QueryStringMap map = QueryStringMap::initWithScanner({}, Scanner(c.query));
    EXPECT_EQ(describe(map), c.expected) << "query: " << c.query;
  }
}

TEST(QueryStrings, RouteParametersComeFirstAndCannotBeOverridden) {
  std::vector<router::Param> params = {{"id", "7"}, {"tab", "a%20b"}, {"bad", "%"}};
  QueryStringMap map = QueryStringMap::initWithScanner(params, Scanner("id=8&%69d=9&q=1&bad=2"));
  // The undecodable route value is left out, so the query may name "bad".
  EXPECT_EQ(describe(map), "id=7;tab=a b;q=1;bad=2;");
}

TEST(QueryStrings, MoreValuesThanSlotsComeBackAsAFurtherEntry) {
  QueryStringMap map = QueryStringMap::initWithScanner({}, Scanner("k=1&k=2&k=3"));
  QueryStringMap::Iterator it(map);
  std::array<std::string_view, 2> slots;
  auto first = it.next(slots);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->values.size(), 2u);
  auto second = it.next(slots);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->name, "k");
  ASSERT_EQ(second->values.size(), 1u);
  EXPECT_EQ(second->values[0], "3");
  EXPECT_FALSE(it.next(slots));
}

TEST(QueryStrings, PercentDecodingKeepsWhatCameBeforeAFailure) {
  std::string out;
  auto ok = PercentEncoding::decode(out, "a%2Fb+c");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 5u);
  EXPECT_EQ(out, "a/b+c");
  out.clear();
  EXPECT_FALSE(PercentEncoding::decode(out, "xy%4").ok());
  EXPECT_EQ(out, "xy");
}

}  // namespace
}  // namespace qir::query_string_map
