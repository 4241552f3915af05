#pragma once
// A queue of items of one type between threads: a ring buffer whose
// capacity is always a power of two, guarded by one lock, with a signal
// for new items. Writers never wait: the buffer grows instead. Items come
// out in the order they were written, each once.

#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "global/error.h"

namespace qir {

template <class T>
class Channel {
 public:
  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel() {
    for (size_t i = 0; i < count_; i++) slot(i)->~T();
    ::operator delete(storage_, std::align_val_t(alignof(T)));
  }

  /// Copies `item` in and wakes one waiting reader. `Closed` when the
  /// channel is closed, `OutOfMemory` when the buffer cannot grow; the
  /// channel is unchanged on failure.
  Result<void> writeItem(T item) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (closed_) return Error::Closed;
      QIR_TRY_VOID(ensureRoomLocked(1));
      new (slot(count_)) T(std::move(item));
      count_++;
    }
    itemSignal_.notify_one();
    return success();
  }

  /// Takes the oldest item without waiting: the item, nothing when the
  /// channel is empty, or `Closed` when it is empty and closed.
  Result<std::optional<T>> tryReadItem() {
    std::lock_guard<std::mutex> hold(lock_);
    if (count_ == 0) {
      if (closed_) return Error::Closed;
      return std::optional<T>();
    }
    return std::optional<T>(takeLocked());
  }

  /// Takes the oldest item, waiting for one; `Closed` once the channel is
  /// closed and empty.
  Result<T> readItem() {
    std::unique_lock<std::mutex> hold(lock_);
    itemSignal_.wait(hold, [&] { return count_ > 0 || closed_; });
    if (count_ == 0) return Error::Closed;
    return takeLocked();
  }

  /// Grows the buffer ahead so that `n` more items fit.
  Result<void> ensureUnusedCapacity(size_t n) {
    std::lock_guard<std::mutex> hold(lock_);
    return ensureRoomLocked(n);
  }

  /// Accepts no more items; waiting readers drain what is left and then
  /// get `Closed`.
  void close() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      closed_ = true;
    }
    itemSignal_.notify_all();
  }

  bool isClosed() {
    std::lock_guard<std::mutex> hold(lock_);
    return closed_;
  }
  size_t count() {
    std::lock_guard<std::mutex> hold(lock_);
    return count_;
  }
  size_t capacity() {
    std::lock_guard<std::mutex> hold(lock_);
    return capacity_;
  }

 private:
  T* slot(size_t fromHead) { return storage_ + ((head_ + fromHead) & (capacity_ - 1)); }

  T takeLocked() {
    T* s = slot(0);
    T item = std::move(*s);
    s->~T();
    head_ = (head_ + 1) & (capacity_ - 1);
    count_--;
    return item;
  }

  Result<void> ensureRoomLocked(size_t n) {
    if (n > SIZE_MAX / 2 - count_) return Error::OutOfMemory;
    size_t needed = count_ + n;
    if (needed <= capacity_) return success();
    size_t newCapacity = capacity_ == 0 ? 1 : capacity_;
    while (newCapacity < needed) newCapacity *= 2;
    if (newCapacity > SIZE_MAX / sizeof(T)) return Error::OutOfMemory;
    T* fresh = static_cast<T*>(
        ::operator new(newCapacity * sizeof(T), std::align_val_t(alignof(T)), std::nothrow));
    if (!fresh) return Error::OutOfMemory;
    // Unwrap the ring so the oldest item lands at position 0.
    for (size_t i = 0; i < count_; i++) {
      T* s = slot(i);
      new (fresh + i) T(std::move(*s));
      s->~T();
    }
    ::operator delete(storage_, std::align_val_t(alignof(T)));
    storage_ = fresh;
    capacity_ = newCapacity;
    head_ = 0;
    return success();
  }

  std::mutex lock_;
  std::condition_variable itemSignal_;
  T* storage_ = nullptr;
  size_t capacity_ = 0;
  size_t head_ = 0;
  size_t count_ = 0;
  bool closed_ = false;
};

}  // namespace qir
