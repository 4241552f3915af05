// Channel: order of items, growth of the ring while it wraps, closing, and
// many writers and readers at once.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "sync/channel.h"

namespace {

using qir::Channel;
using qir::Error;
using qir::platform::Thread;

// Tests a queue kept in a ring buffer, first from one thread and then with several writers and
// readers. A non-blocking read has three outcomes: an item, success without a value when the
// channel is empty, and Closed once it is closed and used up; drain stops on either of the last
// two. readItem is the waiting form, so it is called here only where items are left, the channel
// is closed, or other threads will write or close.
std::vector<std::string> drain(Channel<std::string>& ch) {
  std::vector<std::string> out;
  for (;;) {
    auto r = ch.tryReadItem();
    if (!r.ok() || !r->has_value()) break;
    out.push_back(**r);
  }
  return out;
}

TEST(Channel, ItemsComeOutInOrderAcrossGrowth) {
  struct Case {
    int firstWrites;
    int reads;
    int secondWrites;
  };
  // Reads between the writes move the head of the ring off its start, so later growth may meet
  // items that wrap around. For {4, 3, 5}, item3 stays at the head and item4 to item8 follow: six
  // items in order.
  const std::vector<Case> cases = {
      {3, 0, 0}, {3, 1, 10}, {4, 3, 5}, {8, 7, 9}, {1, 1, 64},
  };
  for (const Case& c : cases) {
    Channel<std::string> ch;
    std::vector<std::string> expected;
    int next = 0;
    for (int i = 0; i < c.firstWrites; i++, next++) {
      ASSERT_TRUE(ch.writeItem("item" + std::to_string(next)).ok());
      expected.push_back("item" + std::to_string(next));
    }
    for (int i = 0; i < c.reads; i++) {
      auto r = ch.tryReadItem();
      ASSERT_TRUE(r.ok() && r->has_value());
      EXPECT_EQ(**r, expected.front());
      expected.erase(expected.begin());
    }
    for (int i = 0; i < c.secondWrites; i++, next++) {
      ASSERT_TRUE(ch.writeItem("item" + std::to_string(next)).ok());
      expected.push_back("item" + std::to_string(next));
    }
    size_t cap = ch.capacity();
    EXPECT_EQ(cap & (cap - 1), 0u) << "capacity " << cap << " is a power of two";
    EXPECT_GE(cap, expected.size());
    EXPECT_EQ(drain(ch), expected);
  }
}

TEST(Channel, ClosedChannelAcceptsNothing) {
  Channel<std::string> ch;
  auto empty = ch.tryReadItem();
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->has_value());

  ASSERT_TRUE(ch.writeItem("A").ok());
  ch.close();
  EXPECT_TRUE(ch.isClosed());
  auto w = ch.writeItem("B");
  EXPECT_EQ(w.error(), Error::Closed);
  EXPECT_EQ(ch.count(), 1u);
  // What was written before closing still comes out, then Closed.
  auto a = ch.readItem();
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, "A");
  EXPECT_EQ(ch.tryReadItem().error(), Error::Closed);
  EXPECT_EQ(ch.readItem().error(), Error::Closed);
}

TEST(Channel, CapacityGrowsAheadToAPowerOfTwo) {
  Channel<int> ch;
  // A request for 5 free places is rounded up to 8, so eight writes fit and the ninth doubles the
  // ring to 16.
  ASSERT_TRUE(ch.ensureUnusedCapacity(5).ok());
  EXPECT_EQ(ch.capacity(), 8u);
  for (int i = 0; i < 8; i++) ASSERT_TRUE(ch.writeItem(i).ok());
  EXPECT_EQ(ch.capacity(), 8u);
  ASSERT_TRUE(ch.writeItem(8).ok());
  EXPECT_EQ(ch.capacity(), 16u);
  // Items left inside are destroyed with the channel.
  Channel<std::string> leftover;
  ASSERT_TRUE(leftover.writeItem(std::string(100, 'x')).ok());
}

TEST(Channel, MoveOnlyItemsSurviveGrowth) {
  Channel<std::unique_ptr<int>> ch;
  for (int i = 0; i < 5; i++) ASSERT_TRUE(ch.writeItem(std::make_unique<int>(i)).ok());
  auto first = ch.tryReadItem();
  ASSERT_TRUE(first.ok() && first->has_value());
  EXPECT_EQ(***first, 0);
  for (int i = 5; i < 20; i++) ASSERT_TRUE(ch.writeItem(std::make_unique<int>(i)).ok());
  for (int i = 1; i < 20; i++) {
    auto r = ch.readItem();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(**r, i);
  }
  ASSERT_TRUE(ch.writeItem(std::make_unique<int>(99)).ok());  // left for the destructor
}

TEST(Channel, ManyWritersAndReadersThreads) {
  constexpr int kWriters = 4, kReaders = 4, kPerWriter = 5000;
  Channel<int> ch;
  std::vector<std::vector<int>> seen(kReaders);
  std::vector<Thread> threads;
  for (int r = 0; r < kReaders; r++) {
    auto t = Thread::spawn([&, r] {
      for (;;) {
        auto item = ch.readItem();
        // An empty open channel makes readItem wait, so the Closed error after the last item is
        // what ends this loop.
        if (!item.ok()) break;
        seen[r].push_back(*item);
      }
    });
    ASSERT_TRUE(t.ok());
    threads.push_back(std::move(*t));
  }
  std::vector<Thread> writers;
  for (int w = 0; w < kWriters; w++) {
    auto t = Thread::spawn([&, w] {
      // The value carries its writer: v / 5000 gives w, so 10003 is item 3 of writer 2.
      for (int i = 0; i < kPerWriter; i++) (void)ch.writeItem(w * kPerWriter + i);
    });
    ASSERT_TRUE(t.ok());
    writers.push_back(std::move(*t));
  }
  // The order matters: closing before the writers finish would reject their remaining writes, and
  // joining the readers before the close would wait forever, as they would be blocked on an empty
  // channel.
  for (Thread& t : writers) t.join();
  ch.close();
  for (Thread& t : threads) t.join();

  std::vector<int> count(kWriters * kPerWriter, 0);
  for (const auto& items : seen) {
    std::vector<int> last(kWriters, -1);
    for (int v : items) {
      count[v]++;
      // Each reader sees any one writer's items in the order written.
      EXPECT_GT(v, last[v / kPerWriter]);
      last[v / kPerWriter] = v;
    }
  }
  for (int v = 0; v < kWriters * kPerWriter; v++) ASSERT_EQ(count[v], 1) << "item " << v;
}

}  // namespace
