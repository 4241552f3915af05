#pragma once
// Maps and sets keyed by Ref for the parser's per-file bookkeeping (use
// counts, import items), looked up for nearly every identifier: one flat
// table, open addressing with linear probing, a multiplicative hash taken
// from the high bits (no division), no allocation per entry. A removed
// entry shifts the ones after it back, so lookups never meet tombstones.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "js_ast/ref.h"

namespace qir::js_ast {

template <class V>
class RefMap {
  static_assert(std::is_trivially_copyable_v<V>, "entries are moved as bytes when the table grows");

 public:
  RefMap() = default;
  RefMap(RefMap&& other) noexcept { *this = std::move(other); }
  RefMap& operator=(RefMap&& other) noexcept {
    slots_ = std::move(other.slots_);
    mask_ = other.mask_;
    shift_ = other.shift_;
    size_ = other.size_;
    grow_at_ = other.grow_at_;
    other.mask_ = other.size_ = other.grow_at_ = 0;
    return *this;
  }
  RefMap(const RefMap& other) { *this = other; }
  RefMap& operator=(const RefMap& other) {
    if (this == &other) return *this;
    clear();
    other.forEach([&](Ref ref, const V& v) { (*this)[ref] = v; });
    return *this;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  /// Drops every entry and the table.
  void clear() {
    slots_.reset();
    mask_ = size_ = grow_at_ = 0;
  }

  /// Room for `count` entries without growing (on an empty map).
  void reserve(size_t count) {
    if (size_ != 0 || count <= grow_at_) return;
    slots_.reset();
    mask_ = grow_at_ = 0;
    size_t capacity = std::bit_ceil(std::max<size_t>(count * 2, 16));
    allocate(static_cast<uint32_t>(capacity));
  }

  /// The value of `ref`, or null.
  V* find(Ref ref) {
    if (size_ == 0) return nullptr;
    for (uint32_t i = slotOf(ref);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.key == ref.asU64()) return &s.value;
      if (s.key == kEmpty) return nullptr;
    }
  }
  const V* find(Ref ref) const { return const_cast<RefMap*>(this)->find(ref); }
  bool contains(Ref ref) const { return find(ref) != nullptr; }

  /// The value of `ref`, added as V{} when absent.
  V& operator[](Ref ref) { return *insert(ref, V{}).first; }

  /// Adds `ref` with `value` unless present; the entry and whether it was added.
  std::pair<V*, bool> insert(Ref ref, const V& value) {
    if (size_ >= grow_at_) grow();
    for (uint32_t i = slotOf(ref);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.key == ref.asU64()) return {&s.value, false};
      if (s.key == kEmpty) {
        s.key = ref.asU64();
        s.value = value;
        size_++;
        return {&s.value, true};
      }
    }
  }

  /// Removes `ref`; false when it was absent.
  bool erase(Ref ref) {
    if (size_ == 0) return false;
    const uint32_t mask = mask_;
    uint32_t hole = slotOf(ref);
    while (slots_[hole].key != ref.asU64()) {
      if (slots_[hole].key == kEmpty) return false;
      hole = (hole + 1) & mask;
    }
    // Each later entry of the run moves into the hole unless its own slot
    // lies (cyclically) after the hole and up to where it is.
    for (uint32_t i = (hole + 1) & mask; slots_[i].key != kEmpty; i = (i + 1) & mask) {
      uint32_t home = slotOf(Ref::fromBits(slots_[i].key));
      if (((i - home) & mask) >= ((i - hole) & mask)) {
        slots_[hole] = slots_[i];
        hole = i;
      }
    }
    slots_[hole].key = kEmpty;
    size_--;
    return true;
  }

  /// Calls f(ref, value) for every entry, in table order.
  template <class F>
  void forEach(F&& f) const {
    for (uint64_t i = 0, n = size_ ? uint64_t{mask_} + 1 : 0; i < n; i++)
      if (slots_[i].key != kEmpty) f(Ref::fromBits(slots_[i].key), slots_[i].value);
  }

 private:
  /// No Ref has bits 61-63 set.
  static constexpr uint64_t kEmpty = ~uint64_t{0};

  struct Slot {
    uint64_t key = kEmpty;
    V value{};
  };

  uint32_t slotOf(Ref ref) const { return static_cast<uint32_t>((ref.asU64() * 0x9e3779b97f4a7c15ull) >> shift_); }

  /// Doubles the table (16 slots at first), kept at most half full so that
  /// runs stay short.
  [[gnu::noinline]] void grow() {
    uint32_t old_capacity = slots_ ? mask_ + 1 : 0;
    std::unique_ptr<Slot[]> old = std::move(slots_);
    allocate(old_capacity == 0 ? 16 : old_capacity * 2);
    for (uint32_t j = 0; j < old_capacity; j++) {
      if (old[j].key == kEmpty) continue;
      uint32_t i = slotOf(Ref::fromBits(old[j].key));
      while (slots_[i].key != kEmpty) i = (i + 1) & mask_;
      slots_[i] = old[j];
    }
  }

  /// An empty table of `capacity` (a power of two) slots.
  void allocate(uint32_t capacity) {
    slots_ = std::make_unique<Slot[]>(capacity);
    mask_ = capacity - 1;
    shift_ = 64 - std::countr_zero(capacity);
    grow_at_ = capacity / 2;
  }

  std::unique_ptr<Slot[]> slots_;
  uint32_t mask_ = 0;
  /// 64 - log2(capacity), for the hash's top bits.
  uint32_t shift_ = 64;
  uint32_t size_ = 0;
  /// The size at which the table doubles (0 while there is none).
  uint32_t grow_at_ = 0;
};

/// A set of Refs.
class RefSet {
 public:
  bool insert(Ref ref) { return map_.insert(ref, true).second; }
  bool contains(Ref ref) const { return map_.contains(ref); }
  size_t count(Ref ref) const { return contains(ref) ? 1 : 0; }
  bool erase(Ref ref) { return map_.erase(ref); }
  size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  void clear() { map_.clear(); }

 private:
  RefMap<bool> map_;
};

}  // namespace qir::js_ast
