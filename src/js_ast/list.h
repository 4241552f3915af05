#pragma once
// List<T>: the arena-backed list held inside syntax-tree payloads. It is a
// plain pointer, a length and a capacity, so payloads stay trivially copyable;
// growth takes fresh room from an Arena and abandons the old (arena memory is
// given back all at once).

#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "js_ast/arena.h"

namespace qir::js_ast {

template <class T>
class List {
 public:
  constexpr List() = default;
  constexpr List(T* ptr, uint32_t len) : ptr_(ptr), len_(len), cap_(len) {}

  /// A list that copies `items` into the arena (exactly sized).
  static List copyOf(Arena& arena, std::span<const T> items) {
    return List(arena.copyArray(items.data(), items.size()), static_cast<uint32_t>(items.size()));
  }
  static List copyOf(Arena& arena, const std::vector<T>& items) {
    return copyOf(arena, std::span<const T>(items.data(), items.size()));
  }
  static List copyOf(Arena& arena, std::initializer_list<T> items) {
    return copyOf(arena, std::span<const T>(items.begin(), items.size()));
  }
  /// An empty list with room for `cap` items.
  static List withCapacity(Arena& arena, uint32_t cap) {
    List l;
    l.ptr_ = arena.allocArray<T>(cap);
    l.cap_ = cap;
    return l;
  }

  void append(Arena& arena, const T& item) {
    if (len_ == cap_) grow(arena, cap_ < 4 ? 4 : cap_ + cap_ / 2);
    ptr_[len_++] = item;
  }
  /// Appends when there is room; the caller made sure of it.
  void appendAssumeCapacity(const T& item) {
    assert(len_ < cap_);
    ptr_[len_++] = item;
  }
  void ensureCapacity(Arena& arena, uint32_t cap) {
    if (cap > cap_) grow(arena, cap);
  }

  uint32_t size() const { return len_; }
  uint32_t capacity() const { return cap_; }
  bool empty() const { return len_ == 0; }
  T* data() const { return ptr_; }
  T* begin() const { return ptr_; }
  T* end() const { return ptr_ + len_; }
  T& operator[](uint32_t i) const {
    assert(i < len_);
    return ptr_[i];
  }
  T& front() const { return (*this)[0]; }
  T& back() const { return (*this)[len_ - 1]; }
  std::span<T> slice() const { return {ptr_, len_}; }
  operator std::span<T>() const { return slice(); }
  operator std::span<const T>() const { return {ptr_, len_}; }

  /// Drops the last `n` items (no memory is given back).
  void shrink(uint32_t newLen) {
    assert(newLen <= len_);
    len_ = newLen;
  }
  void clear() { len_ = 0; }

 private:
  void grow(Arena& arena, uint32_t cap) {
    T* fresh = arena.allocArray<T>(cap);
    for (uint32_t i = 0; i < len_; i++) fresh[i] = ptr_[i];
    ptr_ = fresh;
    cap_ = cap;
  }

  T* ptr_ = nullptr;
  uint32_t len_ = 0;
  uint32_t cap_ = 0;
};

}  // namespace qir::js_ast
