// The scope member map: lookups across the inline entries, the heap blocks
// and the index; insertion order; entries that never move.

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "js_ast/name_map.h"

using qir::js_ast::NameMap;

namespace {

struct Value {
  int n;
};

std::vector<std::string> namesUpTo(size_t count) {
  std::vector<std::string> names;
  // Mixed lengths, shared prefixes and the empty name.
  names.push_back("");
  for (size_t i = 1; i < count; i++) names.push_back((i % 3 ? "n" : "longer_name_") + std::to_string(i));
  return names;
}

TEST(NameMap, AgreesWithAnOrderedMapAtEverySize) {
  // Sizes around the inline entries, the block edges and index growth.
  for (size_t count : {0, 1, 3, 4, 5, 11, 12, 13, 27, 28, 29, 100, 1000, 5000}) {
    std::vector<std::string> names = namesUpTo(count);
    NameMap<Value> map;
    std::map<std::string, int> expected;
    for (size_t i = 0; i < names.size(); i++) {
      auto [it, added] = map.try_emplace(names[i], Value{static_cast<int>(i)});
      EXPECT_TRUE(added) << names[i];
      EXPECT_EQ(it->second.n, static_cast<int>(i));
      expected[names[i]] = static_cast<int>(i);
      // A second insertion finds the first and changes nothing.
      auto [again, added_again] = map.emplace(names[i], Value{-1});
      EXPECT_FALSE(added_again);
      EXPECT_EQ(again->second.n, static_cast<int>(i));
    }
    ASSERT_EQ(map.size(), expected.size()) << count;
    for (const auto& [name, n] : expected) {
      ASSERT_EQ(map.count(name), 1u) << name;
      EXPECT_EQ(map.find(name)->second.n, n);
      EXPECT_EQ(map.at(name).n, n);
    }
    for (const char* absent : {"n0", "missing", "longer_name_", "n", "N1"}) {
      EXPECT_EQ(map.count(absent), 0u) << absent;
      EXPECT_TRUE(map.find(absent) == map.end());
      EXPECT_THROW(map.at(absent), std::out_of_range);
    }
    // Iteration visits every entry once, in insertion order.
    size_t i = 0;
    for (const auto& [name, value] : map) {
      ASSERT_LT(i, names.size());
      EXPECT_EQ(name, names[i]);
      EXPECT_EQ(value.n, static_cast<int>(i));
      i++;
    }
    EXPECT_EQ(i, names.size());
  }
}

TEST(NameMap, NamesOfEqualLengthDifferingInOneByteAreDistinct) {
  // Every length up to past the word-wise compare, a byte changed at each
  // position; the maps are small (a scan) and large (the index).
  for (size_t extra : {0, 40}) {
    for (size_t n = 1; n <= 24; n++) {
      std::string stored(n, 'a');
      for (size_t i = 0; i < n; i++) stored[i] = static_cast<char>('a' + (i * 7) % 26);
      std::vector<std::string> fillers;
      for (size_t i = 0; i < extra; i++) fillers.push_back("filler_" + std::to_string(i));
      NameMap<Value> map;
      for (const std::string& f : fillers) map.try_emplace(f, Value{0});
      map.try_emplace(stored, Value{7});
      // The same bytes elsewhere in memory are the same name.
      std::string copy = "#" + stored + "#";
      ASSERT_EQ(map.count(std::string_view(copy).substr(1, n)), 1u) << n;
      // The map keeps views: the names outlive it, and never move.
      std::vector<std::string> others;
      others.reserve(n);
      for (size_t i = 0; i < n; i++) {
        std::string& other = others.emplace_back(stored);
        other[i] = static_cast<char>(other[i] ^ 0x20);
        EXPECT_EQ(map.count(other), 0u) << other;
        auto [it, added] = map.try_emplace(other, Value{8});
        EXPECT_TRUE(added) << other;
      }
      EXPECT_EQ(map.at(stored).n, 7) << n;
      EXPECT_EQ(map.size(), extra + 1 + n);
    }
  }
}

TEST(NameMap, EntriesStayPutAsTheMapGrows) {
  std::vector<std::string> names = namesUpTo(3000);
  NameMap<Value> map;
  std::vector<const Value*> addresses;
  for (const std::string& name : names) addresses.push_back(&map.try_emplace(name, Value{1}).first->second);
  for (size_t i = 0; i < names.size(); i++) EXPECT_EQ(&map.at(names[i]), addresses[i]) << names[i];
  // Writes through an entry are seen by lookups.
  map.find(names[2000])->second.n = 42;
  EXPECT_EQ(map.at(names[2000]).n, 42);
}

TEST(NameMap, CopiesAreIndependent) {
  std::vector<std::string> names = namesUpTo(40);
  NameMap<Value> a;
  for (const std::string& name : names) a.try_emplace(name, Value{7});
  NameMap<Value> b = a;
  b.find(names[30])->second.n = 8;
  b.try_emplace("only_in_b", Value{9});
  EXPECT_EQ(a.at(names[30]).n, 7);
  EXPECT_EQ(a.count("only_in_b"), 0u);
  EXPECT_EQ(b.size(), a.size() + 1);
  a = b;
  EXPECT_EQ(a.at("only_in_b").n, 9);
  EXPECT_EQ(a.at(names[30]).n, 8);
  // Copied name by name without look-ups (a function body taking its
  // parameters), past the inline entries and the index's growth; then the
  // copy is looked up and added to like any map.
  for (size_t count : {3, 4, 5, 39}) {
    NameMap<Value> c;
    for (size_t i = 0; i < count; i++) c.appendAbsent(names[i], Value{static_cast<int>(i)});
    ASSERT_EQ(c.size(), count);
    for (size_t i = 0; i < count; i++) EXPECT_EQ(c.at(names[i]).n, static_cast<int>(i)) << names[i];
    EXPECT_FALSE(c.try_emplace(names[count - 1], Value{-1}).second);
    EXPECT_TRUE(c.try_emplace("after_the_copy", Value{-2}).second);
    EXPECT_EQ(c.at("after_the_copy").n, -2);
    EXPECT_EQ(c.count(names[count]), 0u);
  }
}

}  // namespace
