#pragma once
// A map from names (views into source text) to small trivially copyable
// values, for the members of a scope. Most scopes hold a handful of names,
// so the first few entries live inside the map itself and are found by a
// linear scan; a larger map adds an open-addressing index over a cheap hash
// of the name's first and last bytes and its length. Entries keep their insertion order and their addresses: adding a
// name never moves an entry already in the map.

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qir::js_ast {

template <class V>
class NameMap {
  static_assert(std::is_trivially_copyable_v<V> && std::is_trivially_destructible_v<V>,
                "entries are copied as bytes and never destroyed");

 public:
  using key_type = std::string_view;
  using mapped_type = V;
  using value_type = std::pair<const std::string_view, V>;

  template <bool Const>
  class Iter {
    using Map = std::conditional_t<Const, const NameMap, NameMap>;

   public:
    using iterator_category = std::forward_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using value_type = NameMap::value_type;
    using pointer = std::conditional_t<Const, const value_type*, value_type*>;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;

    Iter() = default;
    Iter(Map* map, uint32_t index) : map_(map), index_(index) {}
    /// iterator to const_iterator (a template, so never the copy constructor).
    template <bool C = Const>
      requires C
    Iter(const Iter<false>& other) : map_(other.map_), index_(other.index_) {}

    reference operator*() const { return map_->entry(index_); }
    pointer operator->() const { return &map_->entry(index_); }
    Iter& operator++() {
      index_++;
      return *this;
    }
    Iter operator++(int) {
      Iter before = *this;
      index_++;
      return before;
    }
    bool operator==(const Iter& other) const { return index_ == other.index_; }

   private:
    friend class Iter<!Const>;
    Map* map_ = nullptr;
    uint32_t index_ = 0;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  NameMap() = default;
  NameMap(const NameMap& other) { copyFrom(other); }
  NameMap& operator=(const NameMap& other) {
    if (this != &other) {
      release();
      copyFrom(other);
    }
    return *this;
  }
  ~NameMap() { release(); }

  uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, size_); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }

  iterator find(std::string_view name) { return iterator(this, indexOf(name)); }
  const_iterator find(std::string_view name) const { return const_iterator(this, indexOf(name)); }
  size_t count(std::string_view name) const { return indexOf(name) == size_ ? 0 : 1; }

  V& at(std::string_view name) {
    uint32_t i = indexOf(name);
    if (i == size_) throw std::out_of_range("NameMap::at");
    return entry(i).second;
  }
  const V& at(std::string_view name) const { return const_cast<NameMap*>(this)->at(name); }

  /// Adds `name` unless it is there; the entry and whether it was added.
  std::pair<iterator, bool> try_emplace(std::string_view name, const V& value) {
    // Past the inline entries, the hash found the slot and files the entry.
    uint64_t hash = 0;
    uint32_t i = size_ > kInline ? indexOfHashed(name, hash = hashName(name)) : indexOf(name);
    if (i != size_) return {iterator(this, i), false};
    append(name, value, hash);
    return {iterator(this, size_ - 1), true};
  }
  std::pair<iterator, bool> emplace(std::string_view name, const V& value) { return try_emplace(name, value); }
  /// Adds `name`, which the caller knows to be absent (copying from another
  /// map, whose names are distinct): no look-up first.
  void appendAbsent(std::string_view name, const V& value) {
    append(name, value, size_ > kInline ? hashName(name) : 0);
  }

 private:
  /// Entries found by a linear scan, stored inside the map.
  static constexpr uint32_t kInline = 4;
  /// Heap block k (from 1) holds kInline << k entries.
  static constexpr int kBlocks = 28;

  struct Slot {
    alignas(value_type) unsigned char bytes[sizeof(value_type)];
  };

  static int blockOf(uint32_t i, uint32_t& offset) {
    // Block k starts at kInline * (2^k - 1).
    uint32_t q = i / kInline + 1;
    int k = 31 - __builtin_clz(q);
    offset = i - kInline * ((1u << k) - 1);
    return k;
  }

  value_type& entry(uint32_t i) {
    uint32_t offset;
    int k = i < kInline ? (offset = i, 0) : blockOf(i, offset);
    Slot* block = k == 0 ? inline_ : blocks_[k];
    return *std::launder(reinterpret_cast<value_type*>(block[offset].bytes));
  }
  const value_type& entry(uint32_t i) const { return const_cast<NameMap*>(this)->entry(i); }

  /// The first and last (up to) eight bytes and the length, folded by one
  /// wide multiply: names are short, and lookups walk scope after scope.
  static uint64_t hashName(std::string_view name) {
    const char* p = name.data();
    const size_t n = name.size();
    uint64_t a = 0, b = 0;
    if (n >= 8) {
      __builtin_memcpy(&a, p, 8);
      __builtin_memcpy(&b, p + n - 8, 8);
    } else if (n >= 4) {
      uint32_t x, y;
      __builtin_memcpy(&x, p, 4);
      __builtin_memcpy(&y, p + n - 4, 4);
      a = x;
      b = y;
    } else if (n > 0) {
      a = static_cast<unsigned char>(p[0]) | (static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) |
          (static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
    }
    unsigned __int128 r = static_cast<unsigned __int128>(a ^ 0xa0761d6478bd642full) * (b ^ 0xe7037ed1a0b428dbull ^ n);
    return static_cast<uint64_t>(r >> 64) ^ static_cast<uint64_t>(r);
  }

  /// Whether `n` bytes (one to two words) are the same, by the first and
  /// the last word of each.
  template <class Word>
  static bool sameEnds(const char* x, const char* y, size_t n) {
    Word x0, x1, y0, y1;
    __builtin_memcpy(&x0, x, sizeof(Word));
    __builtin_memcpy(&y0, y, sizeof(Word));
    __builtin_memcpy(&x1, x + n - sizeof(Word), sizeof(Word));
    __builtin_memcpy(&y1, y + n - sizeof(Word), sizeof(Word));
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  /// Names of up to 16 bytes (nearly all) compare by two overlapping loads
  /// of each, with no call.
  static bool same(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    if (n >= 8) {
      if (n > 16) return std::memcmp(x, y, n) == 0;
      return sameEnds<uint64_t>(x, y, n);
    }
    if (n >= 4) return sameEnds<uint32_t>(x, y, n);
    for (size_t i = 0; i < n; i++)
      if (x[i] != y[i]) return false;
    return true;
  }

  /// The entry's index, or size_ when absent.
  uint32_t indexOf(std::string_view name) const {
    if (size_ <= kInline) {
      for (uint32_t i = 0; i < size_; i++)
        if (same(std::launder(reinterpret_cast<const value_type*>(inline_[i].bytes))->first, name)) return i;
      return size_;
    }
    return indexOfHashed(name, hashName(name));
  }

  uint32_t indexOfHashed(std::string_view name, uint64_t hash) const {
    const uint32_t mask = index_capacity_ - 1;
    for (uint32_t slot = static_cast<uint32_t>(hash) & mask;; slot = (slot + 1) & mask) {
      uint32_t stored = index_[slot];
      if (stored == 0) return size_;
      if (same(entry(stored - 1).first, name)) return stored - 1;
    }
  }

  /// Adds an absent name; `hash` is its hash when the map has more than
  /// kInline entries before the call (unused otherwise).
  void append(std::string_view name, const V& value, uint64_t hash) {
    uint32_t i = size_;
    uint32_t offset;
    int k = i < kInline ? (offset = i, 0) : blockOf(i, offset);
    if (k > 0 && offset == 0) {
      if (blocks_ == nullptr) blocks_ = new Slot* [kBlocks]();
      blocks_[k] = new Slot[kInline << k];
    }
    Slot* block = k == 0 ? inline_ : blocks_[k];
    new (block[offset].bytes) value_type(name, value);
    size_++;
    if (size_ <= kInline) return;
    if (size_ * 2 > index_capacity_) {
      rebuildIndex();
    } else {
      insertIndex(i, hash);
    }
  }

  void insertIndex(uint32_t i, uint64_t hash) {
    const uint32_t mask = index_capacity_ - 1;
    uint32_t slot = static_cast<uint32_t>(hash) & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = i + 1;
  }

  void rebuildIndex() {
    uint32_t capacity = index_capacity_ == 0 ? 16 : index_capacity_ * 2;
    while (size_ * 2 > capacity) capacity *= 2;
    delete[] index_;
    index_ = new uint32_t[capacity]();
    index_capacity_ = capacity;
    for (uint32_t i = 0; i < size_; i++) insertIndex(i, hashName(entry(i).first));
  }

  void copyFrom(const NameMap& other) {
    for (uint32_t i = 0; i < other.size_; i++) {
      const value_type& e = other.entry(i);
      append(e.first, e.second, size_ > kInline ? hashName(e.first) : 0);
    }
  }

  void release() {
    if (blocks_ != nullptr) {
      for (int k = 1; k < kBlocks; k++) delete[] blocks_[k];
      delete[] blocks_;
      blocks_ = nullptr;
    }
    delete[] index_;
    index_ = nullptr;
    index_capacity_ = 0;
    size_ = 0;
  }

  Slot inline_[kInline];
  /// Heap blocks by number (0 unused), allocated with the first of them.
  Slot** blocks_ = nullptr;
  uint32_t* index_ = nullptr;
  uint32_t index_capacity_ = 0;
  uint32_t size_ = 0;
};

}  // namespace qir::js_ast
