// The Ref-keyed map and set: every mix of insertions, look-ups and removals
// agrees with a standard map, across growth and the runs that removals
// shift back (including runs that wrap round the table's end).

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>

#include "js_ast/ref_map.h"

using qir::js_ast::Ref;
using qir::js_ast::RefMap;
using qir::js_ast::RefSet;

namespace {

struct Use {
  uint32_t n = 0;
};

void expectSame(const RefMap<Use>& map, const std::unordered_map<uint64_t, uint32_t>& model, uint32_t keys,
                uint32_t source) {
  ASSERT_EQ(map.size(), model.size());
  for (uint32_t k = 0; k < keys; k++) {
    const Use* found = map.find(Ref(k, source));
    auto it = model.find(Ref(k, source).asU64());
    ASSERT_EQ(found != nullptr, it != model.end()) << k;
    if (found) EXPECT_EQ(found->n, it->second) << k;
  }
  size_t seen = 0;
  map.forEach([&](Ref ref, const Use& use) {
    seen++;
    auto it = model.find(ref.asU64());
    ASSERT_NE(it, model.end());
    EXPECT_EQ(use.n, it->second);
  });
  EXPECT_EQ(seen, model.size());
}

TEST(RefMap, AgreesWithAStandardMapThroughInsertionsAndRemovals) {
  // Few keys keep the table small and its runs long; many make it grow.
  // Room reserved up front: less than the keys (it grows past it), or more.
  struct Case {
    uint32_t keys;
    uint32_t source;
    int steps;
    size_t reserved = 0;
  };
  for (Case c : {Case{8, 0, 400}, Case{24, 7, 2000}, Case{300, 1, 20000}, Case{5000, 0x3ffffffe, 40000},
                 Case{300, 1, 20000, 40}, Case{24, 7, 2000, 1000}}) {
    std::mt19937 random(c.keys);
    RefMap<Use> map;
    map.reserve(c.reserved);
    std::unordered_map<uint64_t, uint32_t> model;
    for (int step = 0; step < c.steps; step++) {
      Ref ref(random() % c.keys, c.source);
      switch (random() % 4) {
        case 0:
        case 1: {
          map[ref].n++;
          model[ref.asU64()]++;
          break;
        }
        case 2: {
          auto [use, added] = map.insert(ref, Use{7});
          auto [it, model_added] = model.try_emplace(ref.asU64(), 7);
          ASSERT_EQ(added, model_added);
          ASSERT_EQ(use->n, it->second);
          break;
        }
        case 3: ASSERT_EQ(map.erase(ref), model.erase(ref.asU64()) == 1); break;
      }
      if (step % 97 == 0) expectSame(map, model, c.keys, c.source);
    }
    expectSame(map, model, c.keys, c.source);
    // Moved and copied maps hold the same entries; the moved-from one none.
    RefMap<Use> copy = map;
    RefMap<Use> moved = std::move(map);
    expectSame(copy, model, c.keys, c.source);
    expectSame(moved, model, c.keys, c.source);
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(Ref(0, c.source)), nullptr);
    moved.clear();
    expectSame(moved, {}, c.keys, c.source);
  }
}

TEST(RefMap, SetHoldsEachRefOnce) {
  RefSet set;
  EXPECT_FALSE(set.contains(Ref::None));
  EXPECT_TRUE(set.insert(Ref(1, 2)));
  EXPECT_FALSE(set.insert(Ref(1, 2)));
  EXPECT_TRUE(set.insert(Ref::None));
  EXPECT_TRUE(set.insert(Ref::sourceSlice(1, 2)));
  EXPECT_EQ(set.count(Ref(1, 2)), 1u);
  EXPECT_EQ(set.count(Ref(2, 1)), 0u);
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.erase(Ref(1, 2)));
  EXPECT_FALSE(set.erase(Ref(1, 2)));
  EXPECT_TRUE(set.contains(Ref::None));
  EXPECT_TRUE(set.contains(Ref::sourceSlice(1, 2)));
}

}  // namespace
