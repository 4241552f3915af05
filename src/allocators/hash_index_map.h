#pragma once
// A map from a 64-bit key hash to an IndexType, open addressing with linear
// probing. The hash is its own bucket hash. The first table lives inside
// the map (static storage when the map is static), so a map that stays
// small never allocates; it moves to the heap when more than 80 % full.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "allocators/index_type.h"
#include "global/error.h"

namespace qir::allocators {

template <size_t InlineCapacity>
class HashIndexMap {
  static_assert((InlineCapacity & (InlineCapacity - 1)) == 0, "capacity is a power of two");

 public:
  constexpr HashIndexMap() = default;
  HashIndexMap(const HashIndexMap&) = delete;
  HashIndexMap& operator=(const HashIndexMap&) = delete;
  ~HashIndexMap() {
    if (slots_ != inline_) std::free(slots_);
  }

  /// Live entries.
  size_t size() const { return count_; }
  size_t capacity() const { return capacity_; }

  /// The entry for `hash`, or null.
  IndexType* find(uint64_t hash) {
    Slot* s = lookup(hash);
    return s && s->state == kFull ? &s->value : nullptr;
  }

  /// The entry for `hash`, added with `initial` when absent. `found` tells
  /// which. Fails only when the table cannot grow.
  Result<IndexType*> findOrInsert(uint64_t hash, IndexType initial, bool& found) {
    if (Slot* s = lookup(hash); s && s->state == kFull) {
      found = true;
      return &s->value;
    }
    found = false;
    if ((count_ + tombstones_ + 1) * 5 > capacity_ * 4) QIR_TRY_VOID(grow());
    Slot* s = insertSlot(hash);
    if (s->state == kTombstone) tombstones_--;
    *s = Slot{hash, initial, kFull};
    count_++;
    return &s->value;
  }

  /// Sets the entry for `hash`, adding it when absent.
  Result<void> set(uint64_t hash, IndexType value) {
    bool found = false;
    IndexType* v = QIR_TRY(findOrInsert(hash, value, found));
    *v = value;
    return success();
  }

  /// Removes the entry for `hash`; absent keys are ignored.
  void remove(uint64_t hash) {
    Slot* s = lookup(hash);
    if (!s || s->state != kFull) return;
    s->state = kTombstone;
    count_--;
    tombstones_++;
  }

 private:
  enum : uint8_t { kEmpty = 0, kFull = 1, kTombstone = 2 };
  struct Slot {
    uint64_t hash;
    IndexType value;
    uint8_t state;
  };

  /// The slot holding `hash`, else the empty slot ending its probe run.
  Slot* lookup(uint64_t hash) {
    size_t mask = capacity_ - 1;
    for (size_t i = hash & mask, n = 0; n < capacity_; i = (i + 1) & mask, n++) {
      Slot& s = slots_[i];
      if (s.state == kEmpty) return &s;
      if (s.state == kFull && s.hash == hash) return &s;
    }
    return nullptr;
  }
  /// The first free (empty or tombstone) slot on the probe run of `hash`;
  /// the caller has made sure one exists.
  Slot* insertSlot(uint64_t hash) {
    size_t mask = capacity_ - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      if (slots_[i].state != kFull) return &slots_[i];
    }
  }
  Result<void> grow() {
    // Rehash in place of many tombstones; double when really full.
    size_t newCapacity = (count_ + 1) * 5 > capacity_ * 2 ? capacity_ * 2 : capacity_;
    auto* fresh = static_cast<Slot*>(std::calloc(newCapacity, sizeof(Slot)));
    if (!fresh) return Error::OutOfMemory;
    Slot* old = slots_;
    size_t oldCapacity = capacity_;
    slots_ = fresh;
    capacity_ = newCapacity;
    tombstones_ = 0;
    for (size_t i = 0; i < oldCapacity; i++) {
      if (old[i].state == kFull) *insertSlot(old[i].hash) = old[i];
    }
    if (old != inline_) std::free(old);
    return success();
  }

  Slot inline_[InlineCapacity] = {};
  Slot* slots_ = inline_;
  size_t capacity_ = InlineCapacity;
  size_t count_ = 0;
  size_t tombstones_ = 0;
};

}  // namespace qir::allocators
