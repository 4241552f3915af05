#pragma once
// The heap part of a static store: a list whose items never move. Storage
// comes in segments, segment k holding base << k items, each allocated on
// its own and never reallocated, so an item's address stays valid for the
// life of the list even as the list grows.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "global/error.h"

namespace qir::allocators {

template <class T>
class OverflowList {
 public:
  static constexpr int kMaxSegments = 48;

  constexpr OverflowList() = default;
  OverflowList(const OverflowList&) = delete;
  OverflowList& operator=(const OverflowList&) = delete;
  ~OverflowList() {
    for (size_t i = 0; i < len_; i++) at(i)->~T();
    for (int k = 0; k < kMaxSegments; k++) {
      if (segments_[k]) ::operator delete(segments_[k], std::align_val_t(alignof(T)));
    }
  }

  /// Whether the list exists (room was made for its first segment).
  bool created() const { return base_ != 0; }
  size_t size() const { return len_; }
  /// Items the allocated segments hold.
  size_t capacity() const { return capacity_; }

  /// Creates the list with room for `base` items (no-op when it exists).
  Result<void> create(size_t base) {
    if (created()) return success();
    if (base == 0) base = 1;
    T* seg = allocate(base);
    if (!seg) return Error::OutOfMemory;
    segments_[0] = seg;
    base_ = base;
    capacity_ = base;
    return success();
  }

  /// The item at position `i` (< size()).
  T* at(size_t i) const {
    size_t q = i / base_ + 1;
    int k = std::bit_width(q) - 1;
    size_t first = base_ * ((size_t(1) << k) - 1);
    return segments_[k] + (i - first);
  }

  /// Appends an item; returns its position. Creates the list with room for
  /// `baseIfNew` items when it does not exist yet.
  template <class U>
  Result<size_t> append(U&& item, size_t baseIfNew) {
    QIR_TRY_VOID(create(baseIfNew));
    if (len_ == capacity_) {
      int k = std::bit_width(len_ / base_ + 1) - 1;
      if (k >= kMaxSegments) return Error::OutOfMemory;
      T* seg = allocate(base_ << k);
      if (!seg) return Error::OutOfMemory;
      segments_[k] = seg;
      capacity_ += base_ << k;
    }
    new (at(len_)) T(std::forward<U>(item));
    return len_++;
  }

 private:
  static T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T)), std::nothrow));
  }

  T* segments_[kMaxSegments] = {};
  size_t base_ = 0;
  size_t len_ = 0;
  size_t capacity_ = 0;
};

}  // namespace qir::allocators
