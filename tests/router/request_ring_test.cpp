// The request ring between the server loop and the script thread: order,
// a full ring that makes the writer give up after its patience (the caller
// then answers the request itself), the writer taking every queued request
// back, a reader that waits for a request or a deadline, and closing.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "router/request_ring.h"

namespace qir::router::test {
namespace {

using namespace std::chrono_literals;
using Ring = RequestRing<std::unique_ptr<int>, 3>;

TEST(RequestRing, OrderFullRingDeadlinesAndClose) {
  Ring ring;
  for (int i = 0; i < 3; ++i) {
    auto item = std::make_unique<int>(i);
    ASSERT_TRUE(ring.put(item, 0ms));
    EXPECT_EQ(item, nullptr);
  }
  // Full: the writer waits its patience, then keeps its request.
  auto extra = std::make_unique<int>(3);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(ring.put(extra, 50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - before, 50ms);
  ASSERT_NE(extra, nullptr);

  // A take makes room for a waiting writer.
  std::thread reader([&] {
    std::this_thread::sleep_for(20ms);
    auto first = ring.take();
    ASSERT_TRUE(first);
    EXPECT_EQ(**first, 0);
  });
  EXPECT_TRUE(ring.put(extra, 5s));
  reader.join();
  for (int expected : {1, 2, 3}) {
    auto item = ring.take(std::chrono::steady_clock::now() + 1s);
    ASSERT_TRUE(item);
    EXPECT_EQ(**item, expected);
  }
  // The writer takes back what is queued, oldest first.
  for (int i = 4; i < 6; ++i) {
    auto item = std::make_unique<int>(i);
    ASSERT_TRUE(ring.put(item, 0ms));
  }
  std::vector<std::unique_ptr<int>> back = ring.takeAll();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(*back[0], 4);
  EXPECT_EQ(*back[1], 5);
  EXPECT_TRUE(ring.takeAll().empty());

  // Empty: a deadline ends the wait without a request.
  EXPECT_FALSE(ring.take(std::chrono::steady_clock::now() + 20ms));

  // Closed: the reader stops, writers are refused.
  std::thread closer([&] {
    std::this_thread::sleep_for(20ms);
    ring.close();
  });
  EXPECT_FALSE(ring.take());
  closer.join();
  auto late = std::make_unique<int>(9);
  EXPECT_FALSE(ring.put(late, 1s));
}

}  // namespace
}  // namespace qir::router::test
