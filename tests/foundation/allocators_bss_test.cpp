// Static stores: the static/overflow thresholds, the static byte buffer's
// limit, the map's key states, and addresses that never change.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "allocators/bss.h"
#include "platform/thread.h"

namespace {

using namespace qir::allocators;
using qir::Error;

using DirnameStore = BSSStringList<512, 128>;

// Exercises stores that place items in static slots first and in an overflow list afterwards.
// Strings have a byte buffer of their own beside the slots, and the map finds records by a hash of
// the key. An append or put leads to an index whose top bit marks overflow, and at or get returns
// the same address later. Callers may keep those addresses, so several tests fill a store well
// past its static part and then check what they kept.
TEST(BSSStringList, StaticSlotsThenOverflow) {
  auto store = std::make_unique<DirnameStore>();
  // The sizes fit the parameters: 512 * 2 = 1024 slots, and 1024 * (128 + 1) = 132096 bytes.
  static_assert(DirnameStore::kBufferSize == 132096);
  static_assert(DirnameStore::kStaticSlots == 1024);
  struct Step {
    int nth;              ///< 1-based count of the append
    uint32_t raw;         ///< the index it gets
    bool overflowExists;  ///< after it
  };
  // The overflow list appears at append 1023, when static slots 1022 and 1023 are still free; the
  // first overflow index comes at append 1025 and counts from 0x80000000.
  const std::vector<Step> steps = {
      {1, 0, false},
      {1022, 1021, false},
      {1023, 1022, true},
      {1024, 1023, true},
      {1025, 0x80000000u, true},
      {1026, 0x80000001u, true},
  };
  size_t s = 0;
  for (int nth = 1; nth <= 1026; nth++) {
    std::string text = "/dir/" + std::to_string(nth);
    auto r = store->appendIndexed(text);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->text, text);
    // The steps have to be sorted by nth, because s moves on only when its append is reached; an
    // entry out of order would be skipped silently along with those after it.
    if (s < steps.size() && steps[s].nth == nth) {
      EXPECT_EQ(r->index.raw, steps[s].raw) << "append " << nth;
      EXPECT_EQ(store->stats().overflowCreated, steps[s].overflowExists) << "append " << nth;
      EXPECT_EQ(store->at(r->index), text);
      s++;
    }
  }
  EXPECT_EQ(store->stats().slotsUsed, 1024u);
  EXPECT_EQ(store->stats().overflowCount, 2u);
}

TEST(BSSStringList, ByteBufferLimit) {
  // Strings go to the static buffer while bytes used + n + 1 stays below
  // buffer size - 1; the buffer's last byte is never used.
  constexpr size_t kSize = DirnameStore::kBufferSize;
  struct Case {
    size_t fill;       ///< bytes used before the string
    size_t n;          ///< its length
    bool isStatic;
  };
  const std::vector<Case> cases = {
      {0, 10, true},
      {kSize - 20, 17, true},   // reaches size - 2
      {kSize - 20, 18, false},  // would reach size - 1
      {kSize - 20, 40, false},
  };
  for (const Case& c : cases) {
    auto store = std::make_unique<DirnameStore>();
    // Fill with strings of 99 bytes (100 with the NUL), then one to land
    // exactly at `fill`.
    size_t used = 0;
    // For a fill of 132076 this makes 1319 strings and stops at 131900, leaving one string of 175
    // bytes and its NUL. That is 1320 appends, past the 1024 static slots, so text still goes into
    // the byte buffer after the slots have overflowed.
    while (c.fill - used >= 200) {
      ASSERT_TRUE(store->append(std::string(99, 'f')).ok());
      used += 100;
    }
    if (c.fill > used) {
      ASSERT_TRUE(store->append(std::string(c.fill - used - 1, 'g')).ok());
      used = c.fill;
    }
    ASSERT_EQ(store->stats().bytesUsed, c.fill);
    std::string text(c.n, 'x');
    auto r = store->append(text);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, text);
    EXPECT_EQ(store->isStatic(*r), c.isStatic) << "fill " << c.fill << " length " << c.n;
    EXPECT_EQ(store->stats().bytesUsed, c.isStatic ? c.fill + c.n + 1 : c.fill);
    if (!c.isStatic) {
      // A later string that still fits keeps going to the static buffer.
      auto small = store->append("s");
      ASSERT_TRUE(small.ok());
      EXPECT_TRUE(store->isStatic(*small));
    }
  }
}

TEST(BSSStringList, CopiesEndInNulAndTwoPartsJoin) {
  BSSStringList<4, 8> store;
  struct Case {
    std::string first, second, joined;
  };
  const std::vector<Case> cases = {
      {"/a/b", "", "/a/b"},
      {"/a/b", "/", "/a/b/"},
      {"", "", ""},
      {"", "x", "x"},
      {"a-much-longer-text-than-the-item-length", "/", "a-much-longer-text-than-the-item-length/"},
  };
  for (const Case& c : cases) {
    // An empty second part selects the one-argument append, so the table runs both forms. The last
    // case shows that the item length of 8 does not cap a single string.
    auto r = c.second.empty() ? store.append(c.first) : store.append(c.first, c.second);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.joined);
    // Reading one past size is valid here because the store ends its copy with a NUL; the view
    // itself does not count that byte.
    EXPECT_EQ(r->data()[r->size()], '\0') << c.joined;
    EXPECT_NE(r->data(), c.first.data());
  }
}

TEST(BSSStringList, AddressesNeverChange) {
  BSSStringList<8, 16> store;  // 16 static slots, then a growing overflow list
  std::vector<std::pair<BSSStringList<8, 16>::Stored, std::string>> kept;
  for (int i = 0; i < 3000; i++) {
    std::string text = "/p/" + std::to_string(i * 7919);
    auto r = store.appendIndexed(text);
    ASSERT_TRUE(r.ok());
    kept.push_back({*r, text});
  }
  // The check waits until all 3000 appends are done, so a list that moved its strings while
  // growing would leave the early views pointing at old memory.
  for (const auto& [stored, text] : kept) {
    EXPECT_EQ(stored.text, text);
    EXPECT_EQ(store.at(stored.index).data(), stored.text.data());
  }
}

TEST(BSSStringList, AppendsFromManyThreads) {
  auto store = std::make_unique<BSSStringList<64, 32>>();
  constexpr int kThreads = 8, kEach = 500;
  std::vector<std::vector<std::string_view>> got(kThreads);
  std::vector<qir::platform::Thread> threads;
  for (int t = 0; t < kThreads; t++) {
    auto th = qir::platform::Thread::spawn([&, t] {
      for (int i = 0; i < kEach; i++) {
        auto r = store->append("/t" + std::to_string(t) + "/" + std::to_string(i));
        // Each thread writes only to its own element of got, which was sized before the threads
        // started, so no lock is needed. A failed append just leaves that vector short, and the
        // size check after join reports it.
        if (r.ok()) got[t].push_back(*r);
      }
    });
    ASSERT_TRUE(th.ok());
    threads.push_back(std::move(*th));
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; t++) {
    ASSERT_EQ(got[t].size(), size_t(kEach));
    for (int i = 0; i < kEach; i++) EXPECT_EQ(got[t][i], "/t" + std::to_string(t) + "/" + std::to_string(i));
  }
  // Strings beyond the static slots count as overflow, so the two counts together must equal 8 *
  // 500 = 4000; a lost or doubled slot under contention would change the sum.
  EXPECT_EQ(store->stats().slotsUsed + store->stats().overflowCount, size_t(kThreads * kEach));
}

TEST(BSSStringList, ProcessInstancesAreDistinctPerSize) {
  auto& dirs = BSSStringList<512, 128>::instance();
  auto& files = BSSStringList<1024, 64>::instance();
  EXPECT_NE(static_cast<void*>(&dirs), static_cast<void*>(&files));
  EXPECT_EQ(&dirs, &DirnameStore::instance());
  auto r = files.append("index.js");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(files.isStatic(*r));
}

struct Record {
  std::string name;
  int value = 0;
};
using Map = BSSMapType<Record, 512>;

TEST(BSSMapType, KeyStatesThroughPutMarkAndRemove) {
  auto map = std::make_unique<Map>();
  // A new key gets no slot yet: getOrPut returns its hash and the Unassigned index, and get still
  // finds nothing until put stores a record.
  auto first = map->getOrPut("/project/src");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->status, Map::Status::Unassigned);
  EXPECT_EQ(first->index.raw, IndexType::kUnassigned);
  EXPECT_EQ(first->hash, qir::wyhash(999, "/project/src"));
  EXPECT_EQ(map->get("/project/src"), nullptr);

  // put writes the slot it chose into its argument, so it is given a changeable copy; the copy's
  // index turns from Unassigned to 0.
  Map::GetOrPutResult result = *first;
  auto stored = map->put(result, Record{"src", 1});
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(result.index.raw, 0u);
  EXPECT_EQ((*stored)->name, "src");

  auto again = map->getOrPut("/project/src");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->status, Map::Status::Exists);
  EXPECT_EQ(again->index.raw, 0u);
  EXPECT_EQ(map->get("/project/src"), *stored);

  // Storing again overwrites the same slot.
  Map::GetOrPutResult r2 = *again;
  auto overwritten = map->put(r2, Record{"src2", 2});
  ASSERT_TRUE(overwritten.ok());
  EXPECT_EQ(*overwritten, *stored);
  EXPECT_EQ((*stored)->value, 2);

  ASSERT_TRUE(map->markNotFound(again->hash).ok());
  auto missing = map->getOrPut("/project/src");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->status, Map::Status::NotFound);
  EXPECT_EQ(missing->index.raw, IndexType::kNotFound);
  EXPECT_EQ(map->get("/project/src"), nullptr);

  map->remove("/project/src");
  auto fresh = map->getOrPut("/project/src");
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(fresh->status, Map::Status::Unassigned);
  Map::GetOrPutResult r3 = *fresh;
  auto restored = map->put(r3, Record{"new", 3});
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(r3.index.raw, 1u) << "a removed key gets a new slot";
  EXPECT_EQ((*stored)->name, "src2") << "the old record stays in its slot";

  // Removing an absent key does nothing; marking an absent key adds it.
  map->remove("/never/seen");
  ASSERT_TRUE(map->markNotFound(Map::hashKey("/gone")).ok());
  EXPECT_EQ(map->getOrPut("/gone")->status, Map::Status::NotFound);
  // A marked key gets a slot when a record is stored after all.
  Map::GetOrPutResult r4 = *map->getOrPut("/gone");
  ASSERT_TRUE(map->put(r4, Record{"gone", 4}).ok());
  // Slot 2 follows 0 and 1, so marking the key as not found had used no slot.
  EXPECT_EQ(r4.index.raw, 2u);
  EXPECT_EQ(map->getOrPut("/gone")->status, Map::Status::Exists);
}

// The map goes by the hash and not by key text, so two keys with the same hash would reach one
// record; passing the hash directly shows this without needing a real collision.
TEST(BSSMapType, EqualHashesShareOneRecord) {
  auto map = std::make_unique<Map>();
  const uint64_t hash = 0x1234;
  auto a = map->getOrPutHash(hash);
  ASSERT_TRUE(a.ok());
  Map::GetOrPutResult r = *a;
  ASSERT_TRUE(map->put(r, Record{"one", 1}).ok());
  auto b = map->getOrPutHash(hash);
  EXPECT_EQ(b->status, Map::Status::Exists);
  EXPECT_EQ(map->getHash(hash)->name, "one");
}

TEST(BSSMapType, StaticSlotsThenOverflowWithStableAddresses) {
  auto map = std::make_unique<Map>();
  struct Step {
    int nth;
    uint32_t raw;
    bool overflowExists;
  };
  // With 512 static slots the overflow list appears at put 511, and put 2000 gets overflow
  // position 2000 - 513 = 1487.
  const std::vector<Step> steps = {
      {510, 509, false}, {511, 510, true}, {512, 511, true}, {513, 0x80000000u, true}, {2000, 0x80000000u + 1487, true},
  };
  std::vector<Record*> kept;
  size_t s = 0;
  for (int nth = 1; nth <= 4000; nth++) {
    std::string key = "/dir/" + std::to_string(nth);
    auto g = map->getOrPut(key);
    ASSERT_TRUE(g.ok());
    Map::GetOrPutResult r = *g;
    auto p = map->put(r, Record{key, nth});
    ASSERT_TRUE(p.ok());
    kept.push_back(*p);
    if (s < steps.size() && steps[s].nth == nth) {
      EXPECT_EQ(r.index.raw, steps[s].raw) << "put " << nth;
      EXPECT_EQ(map->overflowCreated(), steps[s].overflowExists) << "put " << nth;
      s++;
    }
  }
  for (int nth = 1; nth <= 4000; nth++) {
    std::string key = "/dir/" + std::to_string(nth);
    Record* rec = map->get(key);
    ASSERT_EQ(rec, kept[nth - 1]) << key;
    EXPECT_EQ(rec->name, key);
    EXPECT_EQ(rec->value, nth);
  }
}

TEST(BSSMapType, IndexSurvivesChurn) {
  // Many removals and re-insertions: lookups stay right and never hang.
  using SmallMap = BSSMapType<int, 16>;
  auto map = std::make_unique<SmallMap>();
  for (int round = 0; round < 50; round++) {
    for (int i = 0; i < 200; i++) {
      // Keys do not repeat between rounds, since i stays below 200 and rounds are 1000 apart:
      // round 3 with i 7 gives 3007. A new key must therefore come back Unassigned, even after
      // many removals from the index.
      auto g = map->getOrPut("/k/" + std::to_string(round * 1000 + i));
      ASSERT_TRUE(g.ok());
      ASSERT_EQ(g->status, SmallMap::Status::Unassigned);
      auto r = *g;
      ASSERT_TRUE(map->put(r, round * 1000 + i).ok());
    }
    for (int i = 0; i < 200; i += 2) map->remove("/k/" + std::to_string(round * 1000 + i));
  }
  for (int round = 0; round < 50; round++) {
    for (int i = 0; i < 200; i++) {
      int* v = map->get("/k/" + std::to_string(round * 1000 + i));
      if (i % 2 == 0) {
        EXPECT_EQ(v, nullptr);
      } else {
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, round * 1000 + i);
      }
    }
  }
}

TEST(BSSList, EntryStoreThresholds) {
  auto entries = std::make_unique<BSSList<Record, 2048>>();
  std::vector<Record*> kept;
  for (int nth = 1; nth <= 2100; nth++) {
    auto idx = entries->append(Record{"e" + std::to_string(nth), nth});
    ASSERT_TRUE(idx.ok());
    // The thresholds match the other stores: with 2048 slots the overflow list appears at append
    // 2047, the first overflow index is given at 2049, and 2100 appends leave 2100 - 2048 = 52
    // there.
    if (nth == 2046) {
      EXPECT_EQ(idx->raw, 2045u);
      EXPECT_FALSE(entries->overflowCreated());
    }
    if (nth == 2047) {
      EXPECT_TRUE(entries->overflowCreated());
    }
    if (nth == 2049) {
      EXPECT_EQ(idx->raw, 0x80000000u);
    }
    kept.push_back(entries->at(*idx));
  }
  for (int nth = 1; nth <= 2100; nth++) EXPECT_EQ(kept[nth - 1]->value, nth);
  EXPECT_EQ(entries->staticUsed(), 2048u);
  EXPECT_EQ(entries->overflowCount(), 52u);
}

}  // namespace
