// Node stores: slots per block, overflow pairs, reuse after reset, stable
// addresses and per-thread stores.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "js_ast/ast.h"

using namespace qir::js_ast;

namespace {

// The value and the source position are both i, so a test can later tell from either one which
// node it is looking at.
Expr number(int i) { return Expr::init(E::Number{static_cast<double>(i)}, Loc{i}); }

// The stores belong to the thread and outlast a test. Each test starts with them emptied, but
// blocks allocated by an earlier test on the same thread stay, so block counts may start above
// zero while slot counts do not.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { Store::create(); }
  void TearDown() override { Store::reset(); }
};

}  // namespace

TEST_F(StoreTest, ExpressionBlocksFillInOrder) {
  ExprPayloadStore& s = Store::exprs();
  // Earlier tests of this thread may have left overflow blocks: count from here.
  const uint32_t before = s.overflowBlocks();
  struct Step {
    int payloads;  // total payloads made so far
    uint32_t firstUsed;
    uint32_t newBlocks;  // overflow blocks allocated beyond `before`
  };
  // The first block holds 512 payloads and overflow blocks of 512 come two at a time, so a new
  // pair appears at 513, 513 + 1024 = 1537 and 2561. Each boundary is tested on both sides.
  const std::vector<Step> steps = {
      {1, 1, 0}, {511, 511, 0}, {512, 512, 0}, {513, 512, 2}, {1024, 512, 2},
      {1536, 512, 2}, {1537, 512, 4}, {2560, 512, 4}, {2561, 512, 6},
  };
  // Carried across the steps, so totals are cumulative: going from 1 to 511 makes 510 more
  // payloads.
  int made = 0;
  for (const Step& st : steps) {
    while (made < st.payloads) number(made++);
    SCOPED_TRACE(st.payloads);
    EXPECT_EQ(s.firstBlockUsed(), st.firstUsed);
    // Blocks left over are filled before a new pair is allocated, so the expected count is the
    // larger of the two numbers, not their sum.
    EXPECT_EQ(s.overflowBlocks(), std::max(before, st.newBlocks));
    EXPECT_EQ(s.slotsInUse(), static_cast<size_t>(st.payloads));
  }
}

TEST_F(StoreTest, The513thPayloadGoesIntoTheFirstOverflowBlock) {
  ExprPayloadStore& s = Store::exprs();
  for (int i = 0; i < 512; i++) number(i);
  EXPECT_EQ(s.overflowBlockUsed(0), 0u);
  number(512);
  EXPECT_EQ(s.overflowBlockUsed(0), 1u);
  // The second block of the pair exists by now but stays empty until the first one is full.
  EXPECT_EQ(s.overflowBlockUsed(1), 0u);
}

TEST_F(StoreTest, StatementAndIdentifierStoresHaveTheirOwnBlocks) {
  for (int i = 0; i < 128; i++) Stmt::init(S::SExpr{}, Loc{i});
  EXPECT_EQ(Store::stmts().firstBlockUsed(), 128u);
  EXPECT_EQ(Store::stmts().overflowBlockUsed(0), 0u);
  Stmt::init(S::SExpr{}, Loc{128});
  EXPECT_EQ(Store::stmts().overflowBlockUsed(0), 1u) << "the 129th statement overflows";
  for (int i = 0; i < 600; i++) Expr::init(E::Identifier{Ref(i, 0)}, Loc{i});
  EXPECT_EQ(Store::identifiers().firstBlockUsed(), 512u);
  // 600 identifiers less the 512 in the first block leave 88.
  EXPECT_EQ(Store::identifiers().overflowBlockUsed(0), 88u);
  EXPECT_EQ(Store::exprs().firstBlockUsed(), 0u) << "identifiers do not use the expression store";
  // Kinds without stored payload take no slot.
  Expr::init(E::Null{}, Loc{0});
  Expr::init(E::Boolean{true}, Loc{0});
  Stmt::init(S::Empty{}, Loc{0});
  EXPECT_EQ(Store::exprs().firstBlockUsed(), 0u);
  EXPECT_EQ(Store::stmts().slotsInUse(), 129u);
}

// The vector moves its Expr values as it grows, while the payloads they point to must stay where
// they are. 5000 payloads fill the first block and reach into a fifth overflow pair.
TEST_F(StoreTest, AddressesStayStableAndPayloadsIntactUntilReset) {
  std::vector<Expr> exprs;
  std::vector<const E::Number*> addrs;
  for (int i = 0; i < 5000; i++) {
    exprs.push_back(number(i));
    addrs.push_back(exprs.back().data.e_number());
  }
  for (int i = 0; i < 5000; i++) {
    ASSERT_EQ(exprs[i].data.e_number(), addrs[i]);
    ASSERT_EQ(exprs[i].data.e_number()->value, i) << "payload overwritten";
    ASSERT_EQ(exprs[i].loc.start, i);
  }
  // No two nodes share a slot.
  std::vector<const E::Number*> sorted = addrs;
  // Sorting brings equal addresses next to each other, which is what adjacent_find needs to detect
  // a shared slot.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST_F(StoreTest, ResetReusesBlocksWithoutNewAllocations) {
  ExprPayloadStore& s = Store::exprs();
  std::vector<const void*> first;
  // Kept as plain addresses: after the reset they are only compared, never read through.
  for (int i = 0; i < 3000; i++) first.push_back(number(i).data.e_number());
  const uint32_t blocks = s.overflowBlocks();
  Store::reset();
  EXPECT_EQ(s.slotsInUse(), 0u) << "every slot is given back, partly filled blocks included";
  EXPECT_EQ(s.overflowUsed(), 0u);
  // The next file lands on the very same slots, in the same order.
  for (int i = 0; i < 3000; i++) {
    ASSERT_EQ(static_cast<const void*>(number(i).data.e_number()), first[i]) << i;
  }
  EXPECT_EQ(s.overflowBlocks(), blocks) << "no new blocks for a file of the same size";
}

TEST_F(StoreTest, ResetEmptiesAPartlyFilledOverflowBlock) {
  ExprPayloadStore& s = Store::exprs();
  for (int i = 0; i < 512 + 100; i++) number(i);  // first block and 100 of the next
  EXPECT_EQ(s.overflowBlockUsed(0), 100u);
  Store::reset();
  EXPECT_EQ(s.overflowBlockUsed(0), 0u);
  for (int i = 0; i < 512 + 1; i++) number(i);
  // A used count that survived the reset would give 101 here.
  EXPECT_EQ(s.overflowBlockUsed(0), 1u) << "the next file starts the overflow block from its first slot";
}

TEST_F(StoreTest, CreateAgainKeepsBlocksForReuse) {
  ExprPayloadStore& s = Store::exprs();
  for (int i = 0; i < 2000; i++) number(i);
  uint32_t blocks = s.overflowBlocks();
  // Calling create on a thread that already has stores empties them like a reset and keeps their
  // blocks.
  Store::create();
  EXPECT_EQ(s.slotsInUse(), 0u);
  EXPECT_EQ(s.overflowBlocks(), blocks);
}

TEST_F(StoreTest, EveryThreadHasItsOwnStores) {
  for (int i = 0; i < 700; i++) number(i);
  const size_t mine = Store::exprs().slotsInUse();
  std::vector<std::thread> threads;
  std::vector<size_t> seen(4);
  std::vector<int> intact(4);  // not vector<bool>: its bits share words across threads
  for (int t = 0; t < 4; t++) {
    // t is captured by value because the loop changes it while the threads run. Each thread writes
    // only its own elements of seen and intact, and they are read after the joins.
    threads.emplace_back([t, &seen, &intact] {
      Store::create();
      seen[t] = Store::exprs().slotsInUse();
      std::vector<Expr> es;
      // With t below 10, i * 10 + t differs for every pair of i and t, so a payload written by
      // another thread would show up as a wrong value.
      for (int i = 0; i < 3000; i++) es.push_back(Expr::init(E::Number{double(i * 10 + t)}, Loc{i}));
      bool ok = true;
      for (int i = 0; i < 3000; i++) ok = ok && es[i].data.e_number()->value == double(i * 10 + t);
      intact[t] = ok;
      Store::reset();
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; t++) {
    EXPECT_EQ(seen[t], 0u) << "a new thread starts with empty stores";
    EXPECT_TRUE(intact[t]);
  }
  EXPECT_EQ(Store::exprs().slotsInUse(), mine) << "other threads do not touch this thread's store";
}

TEST(ArenaTest, ListsGrowAndResetKeepsOneChunk) {
  Arena arena;
  List<Expr> list;
  for (int i = 0; i < 10000; i++) list.append(arena, Expr::missing(Loc{i}));
  ASSERT_EQ(list.size(), 10000u);
  for (int i = 0; i < 10000; i++) ASSERT_EQ(list[i].loc.start, i);
  std::vector<int> src = {1, 2, 3};
  List<int> copy = List<int>::copyOf(arena, src);
  EXPECT_EQ(copy.size(), 3u);
  EXPECT_EQ(copy.capacity(), 3u) << "exactly sized";
  EXPECT_NE(copy.data(), src.data());
  size_t cap = arena.capacity();
  EXPECT_GT(cap, 0u);
  // The memory behind list and copy is given up here, so neither may be read afterwards.
  arena.reset();
  EXPECT_LE(arena.capacity(), cap);
  EXPECT_GT(arena.capacity(), 0u);
  // Large single allocations get a chunk of their own size.
  auto* big = arena.allocArray<char>(5 * 1024 * 1024);
  // Writing the last byte checks that the whole length is usable.
  big[5 * 1024 * 1024 - 1] = 1;
  EXPECT_GE(arena.capacity(), 5u * 1024 * 1024);
  // Alignment is honoured.
  arena.allocate(1, 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(arena.allocate(8, 64)) % 64, 0u);
}

TEST_F(StoreTest, ReservedBlocksTakePayloadsWithoutNewAllocations) {
  // A new thread has no blocks left by other tests, so the counts below can be exact.
  std::thread([] {
    std::vector<qir::platform::MemoryRange> fresh;
    Store::reserve(3000, 0, 0, fresh);
    ExprPayloadStore& s = Store::exprs();
    // 512 in the first block, 2,488 more in five overflow pairs' worth.
    EXPECT_EQ(s.overflowBlocks(), 6u);
    ASSERT_EQ(fresh.size(), 3u) << "one range per pair";
    EXPECT_EQ(s.slotsInUse(), 0u);
    // The first block and six overflow blocks already hold 3,584, so nothing is added to fresh.
    Store::reserve(1000, 0, 0, fresh);
    EXPECT_EQ(fresh.size(), 3u) << "room enough already";
    for (int i = 0; i < 3000; i++) number(i);
    EXPECT_EQ(s.overflowBlocks(), 6u);
    EXPECT_EQ(s.slotsInUse(), 3000u);
    Store::reset();
  }).join();
}

TEST(ArenaTest, AThreadThatKeepsChunksReusesThemUpToItsBudget) {
  std::thread([] {
    std::vector<qir::platform::MemoryRange> fresh;
    // 16 + 32 + 64 KiB fit in 128 KiB; the next, 128 KiB, does not.
    Arena::keepChunks(128 * 1024, fresh);
    ASSERT_EQ(fresh.size(), 3u);
    EXPECT_EQ(Arena::keptBytes(), 112u * 1024);
    {
      Arena arena;
      arena.allocate(20 * 1024, 8);
      // The 16 KiB chunk is too small for 20 KiB, so the 32 KiB one leaves the kept set: 112 - 32
      // = 80.
      EXPECT_EQ(Arena::keptBytes(), 80u * 1024) << "a kept 32 KiB chunk taken";
      arena.allocate(100 * 1024, 8);
      EXPECT_EQ(Arena::keptBytes(), 80u * 1024) << "none kept is large enough";
    }
    // Given back: the 32 KiB chunk is kept again; the 128 KiB one would
    // pass the budget and is freed.
    EXPECT_EQ(Arena::keptBytes(), 112u * 1024);
  }).join();
  std::thread([] {
    { Arena arena; arena.allocate(100, 8); }
    // The budget is set per thread. This one never called keepChunks, so its arena's chunk is not
    // kept.
    EXPECT_EQ(Arena::keptBytes(), 0u) << "other threads keep none";
  }).join();
}
