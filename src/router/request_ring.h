#pragma once
// The request ring: routed requests handed from the server loop to the
// script thread, at most 100 at a time. The writer waits a bounded time for
// room (a full ring never leaves a connection hanging: the caller answers
// it) and may take every queued request back; the reader waits for a
// request or for a deadline of its own.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace qir::router {

template <class T, size_t kSlots = 100>
class RequestRing {
 public:
  using Clock = std::chrono::steady_clock;

  /// Queues `item`, waiting up to `patience` for a free slot. False when
  /// the ring stayed full or is closed (`item` is then left to the caller).
  bool put(T& item, std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    if (!not_full_.wait_for(lock, patience, [&] { return closed_ || count_ < kSlots; })) return false;
    if (closed_) return false;
    slots_[(head_ + count_) % kSlots] = std::move(item);
    ++count_;
    not_empty_.notify_one();
    return true;
  }

  /// Every queued request, oldest first, taken out at once (the writer
  /// answers them itself).
  std::vector<T> takeAll() {
    std::lock_guard lock(mutex_);
    std::vector<T> out;
    out.reserve(count_);
    for (; count_ > 0; --count_) {
      out.push_back(std::move(slots_[head_]));
      head_ = (head_ + 1) % kSlots;
    }
    not_full_.notify_all();
    return out;
  }

  /// The oldest request; waits while the ring is empty, until `deadline`
  /// when one is given. None when the deadline passed or the ring is closed
  /// and empty.
  std::optional<T> take(std::optional<Clock::time_point> deadline = std::nullopt) {
    std::unique_lock lock(mutex_);
    auto ready = [&] { return count_ > 0 || closed_; };
    if (deadline) {
      if (!not_empty_.wait_until(lock, *deadline, ready)) return std::nullopt;
    } else {
      not_empty_.wait(lock, ready);
    }
    if (count_ == 0) return std::nullopt;
    T item = std::move(slots_[head_]);
    head_ = (head_ + 1) % kSlots;
    --count_;
    not_full_.notify_one();
    return item;
  }

  /// Ends the reader once the ring is empty, and refuses new requests.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  size_t size() {
    std::lock_guard lock(mutex_);
    return count_;
  }

  static constexpr size_t capacity() { return kSlots; }

 private:
  std::mutex mutex_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::array<T, kSlots> slots_{};
  size_t head_ = 0;
  size_t count_ = 0;
  bool closed_ = false;
};

}  // namespace qir::router
