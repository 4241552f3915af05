#pragma once
// Fixed-capacity stores that live in static storage for the whole process
// and spill into the heap when full: BSSStringList interns path strings,
// BSSMapType keeps records under the hash of a path, BSSList keeps records
// by index. Nothing is ever freed while the process runs, and no string or
// record ever moves, so callers keep plain pointers to them.
//
// Each store is meant to be one static instance (`instance()`); tests make
// private ones. BSSStringList locks itself; BSSMapType and BSSList are
// guarded by their users' locks (readers may share one: `lookup` and `at`
// change nothing).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>

#include "allocators/hash_index_map.h"
#include "allocators/index_type.h"
#include "allocators/overflow_list.h"
#include "global/error.h"
#include "string_immutable/wyhash.h"

namespace qir::allocators {

/// Constructs a T in static storage on first use and never destroys it, so
/// threads still running at exit can keep using it.
template <class T>
T& staticInstance() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* instance = new (storage) T();
  return *instance;
}

/// A store of strings, each copied once with a NUL after it. The first
/// 2 × Count strings take static slots; their bytes go to a static buffer
/// of 2 × Count × (ItemLength + 1) bytes while it has room, else to the heap.
template <size_t Count, size_t ItemLength>
class BSSStringList {
 public:
  static constexpr size_t kBufferSize = 2 * Count * (ItemLength + 1);
  static constexpr size_t kStaticSlots = 2 * Count;

  /// A stored string and where its slot is.
  struct Stored {
    std::string_view text;
    IndexType index;
  };

  BSSStringList() = default;
  BSSStringList(const BSSStringList&) = delete;
  BSSStringList& operator=(const BSSStringList&) = delete;
  ~BSSStringList() {
    for (size_t i = 0; i < slotsUsed_; i++) freeIfHeap(slots_[i]);
    for (size_t i = 0; i < overflow_.size(); i++) freeIfHeap(*overflow_.at(i));
  }

  /// The process-wide store of this size.
  static BSSStringList& instance() { return staticInstance<BSSStringList>(); }

  /// Stores a copy of `text`; the copy lives as long as the store.
  Result<std::string_view> append(std::string_view text) {
    auto r = appendIndexed(text, {});
    if (!r) return r.error();
    return r->text;
  }
  /// Stores `first` followed by `second` as one string.
  Result<std::string_view> append(std::string_view first, std::string_view second) {
    auto r = appendIndexed(first, second);
    if (!r) return r.error();
    return r->text;
  }
  /// As append, also telling the slot.
  Result<Stored> appendIndexed(std::string_view first, std::string_view second = {}) {
    std::lock_guard<std::mutex> hold(lock_);
    size_t n = first.size() + second.size();
    char* dest;
    if (bytesUsed_ + n + 1 < kBufferSize - 1) {
      dest = buffer_ + bytesUsed_;
      bytesUsed_ += n + 1;
    } else {
      dest = static_cast<char*>(std::malloc(n + 1));
      if (!dest) return Error::OutOfMemory;
    }
    if (!first.empty()) std::memcpy(dest, first.data(), first.size());
    if (!second.empty()) std::memcpy(dest + first.size(), second.data(), second.size());
    dest[n] = '\0';
    std::string_view text(dest, n);

    if (slotsUsed_ < kStaticSlots) {
      size_t slot = slotsUsed_++;
      slots_[slot] = text;
      // Room for the heap list is made ahead, while the last static slots
      // go; failing that is retried when the list is really needed.
      if (slot >= kStaticSlots - 2) (void)overflow_.create(kStaticSlots);
      return Stored{text, IndexType::staticSlot(static_cast<uint32_t>(slot))};
    }
    auto pos = overflow_.append(text, kStaticSlots);
    if (!pos) {
      freeIfHeap(text);
      return pos.error();
    }
    return Stored{text, IndexType::overflow(static_cast<uint32_t>(*pos))};
  }

  /// The string in a slot handed out before.
  std::string_view at(IndexType index) {
    std::lock_guard<std::mutex> hold(lock_);
    return index.isOverflow() ? *overflow_.at(index.index()) : slots_[index.index()];
  }

  /// Counters, for tests and diagnostics.
  struct Stats {
    size_t bytesUsed;
    size_t slotsUsed;
    bool overflowCreated;
    size_t overflowCount;
  };
  Stats stats() {
    std::lock_guard<std::mutex> hold(lock_);
    return {bytesUsed_, slotsUsed_, overflow_.created(), overflow_.size()};
  }

  /// Whether `text` lies in this store's static buffer.
  bool isStatic(std::string_view text) const {
    return text.data() >= buffer_ && text.data() < buffer_ + kBufferSize;
  }

 private:
  void freeIfHeap(std::string_view text) {
    if (!isStatic(text)) std::free(const_cast<char*>(text.data()));
  }

  char buffer_[kBufferSize];
  size_t bytesUsed_ = 0;
  std::string_view slots_[kStaticSlots];
  size_t slotsUsed_ = 0;
  OverflowList<std::string_view> overflow_;
  std::mutex lock_;
};

/// Records in Count static slots, then in a heap list that never moves
/// them. Handing out one of the last two static slots makes room for the
/// heap list ahead.
template <class T, size_t Count>
class BSSList {
 public:
  static constexpr size_t kStaticSlots = Count;

  BSSList() = default;
  BSSList(const BSSList&) = delete;
  BSSList& operator=(const BSSList&) = delete;
  ~BSSList() {
    for (size_t i = 0; i < used_; i++) staticAt(i)->~T();
  }

  static BSSList& instance() { return staticInstance<BSSList>(); }

  /// Stores a record; returns its index.
  template <class U>
  Result<IndexType> append(U&& record) {
    if (used_ < Count) {
      size_t slot = used_++;
      new (staticAt(slot)) T(std::forward<U>(record));
      if (slot >= Count - 2) (void)overflow_.create(Count);
      return IndexType::staticSlot(static_cast<uint32_t>(slot));
    }
    size_t pos = QIR_TRY(overflow_.append(std::forward<U>(record), Count));
    return IndexType::overflow(static_cast<uint32_t>(pos));
  }

  /// The record at an index handed out before.
  T* at(IndexType index) {
    return index.isOverflow() ? overflow_.at(index.index()) : staticAt(index.index());
  }

  size_t staticUsed() const { return used_; }
  bool overflowCreated() const { return overflow_.created(); }
  size_t overflowCount() const { return overflow_.size(); }

  /// Every record stored, in the order stored.
  template <class F>
  void forEach(F&& f) {
    for (size_t i = 0; i < used_; i++) f(*staticAt(i));
    for (size_t i = 0; i < overflow_.size(); i++) f(*overflow_.at(i));
  }

 private:
  T* staticAt(size_t i) { return std::launder(reinterpret_cast<T*>(storage_ + i * sizeof(T))); }

  alignas(T) unsigned char storage_[Count * sizeof(T)];
  size_t used_ = 0;
  OverflowList<T> overflow_;
};

/// A map from the Wyhash (seed 999) of a key to a record. Keys are never
/// stored: two keys with the same hash share one record. A removed key's
/// record stays where it is; the key gets a new slot when stored again.
template <class T, size_t Count = 512>
class BSSMapType {
 public:
  static constexpr uint64_t kSeed = 999;
  static constexpr size_t kStaticSlots = Count;

  enum class Status : uint8_t { Unassigned = 0, Exists = 1, NotFound = 2 };

  /// What getOrPut found for a key, to be handed to put.
  struct GetOrPutResult {
    uint64_t hash;
    IndexType index;
    Status status;
  };

  BSSMapType() = default;
  BSSMapType(const BSSMapType&) = delete;
  BSSMapType& operator=(const BSSMapType&) = delete;

  static BSSMapType& instance() { return staticInstance<BSSMapType>(); }

  static constexpr uint64_t hashKey(std::string_view key) { return wyhash(kSeed, key); }

  /// Looks the key up, entering it as unassigned when new.
  Result<GetOrPutResult> getOrPut(std::string_view key) { return getOrPutHash(hashKey(key)); }
  Result<GetOrPutResult> getOrPutHash(uint64_t hash) {
    bool found = false;
    IndexType* entry = QIR_TRY(index_.findOrInsert(hash, IndexType::unassigned(), found));
    IndexType idx = *entry;
    Status status = idx.isNotFound() ? Status::NotFound : idx.isUnassigned() ? Status::Unassigned : Status::Exists;
    return GetOrPutResult{hash, idx, status};
  }

  /// Stores `record` for the result of getOrPut: a key without a record
  /// gets a new slot, written back into `result`; a key with one has it
  /// overwritten. Returns the record's address, valid for the store's life.
  template <class U>
  Result<T*> put(GetOrPutResult& result, U&& record) {
    if (result.index.isMarker()) {
      IndexType idx = QIR_TRY(records_.append(std::forward<U>(record)));
      result.index = idx;
      result.status = Status::Exists;
      QIR_TRY_VOID(index_.set(result.hash, idx));
      return records_.at(idx);
    }
    QIR_TRY_VOID(index_.set(result.hash, result.index));
    T* slot = records_.at(result.index);
    *slot = std::forward<U>(record);
    result.status = Status::Exists;
    return slot;
  }

  /// Records the key (by hash) as having no record.
  Result<void> markNotFound(uint64_t hash) { return index_.set(hash, IndexType::notFound()); }

  /// Forgets the key; its record stays in its slot.
  void remove(std::string_view key) { index_.remove(hashKey(key)); }
  void removeHash(uint64_t hash) { index_.remove(hash); }

  /// The record of a key, or null when it has none.
  T* get(std::string_view key) { return getHash(hashKey(key)); }
  /// The record of a key (Exists), or that it has none (NotFound), without
  /// entering the key: Unassigned when it is not there yet. Changes nothing,
  /// so readers may call it side by side.
  std::pair<Status, T*> lookup(std::string_view key) {
    IndexType* idx = index_.find(hashKey(key));
    if (!idx || idx->isUnassigned()) return {Status::Unassigned, nullptr};
    if (idx->isNotFound()) return {Status::NotFound, nullptr};
    return {Status::Exists, records_.at(*idx)};
  }
  T* getHash(uint64_t hash) {
    IndexType* idx = index_.find(hash);
    return idx && !idx->isMarker() ? records_.at(*idx) : nullptr;
  }

  /// The record at an index handed out before.
  T* at(IndexType index) { return records_.at(index); }

  size_t staticUsed() const { return records_.staticUsed(); }
  bool overflowCreated() const { return records_.overflowCreated(); }
  size_t overflowCount() const { return records_.overflowCount(); }

  /// Every record stored, a removed key's too.
  template <class F>
  void forEachRecord(F&& f) {
    records_.forEach(std::forward<F>(f));
  }

 private:
  static constexpr size_t indexCapacity() {
    size_t c = 16;
    while (c * 4 < Count * 5 + 20) c *= 2;
    return c * 2;
  }

  HashIndexMap<indexCapacity()> index_;
  BSSList<T, Count> records_;
};

}  // namespace qir::allocators
