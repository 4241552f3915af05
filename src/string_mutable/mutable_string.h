#pragma once
// A growable byte string. When an append does not fit, the capacity c grows
// to c + c/2 + 8, repeatedly, until the new length fits; a failed
// allocation leaves the string as it was and reports OutOfMemory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "global/error.h"

namespace qir {

class MutableString {
 public:
  MutableString() = default;
  MutableString(const MutableString&) = delete;
  MutableString& operator=(const MutableString&) = delete;
  MutableString(MutableString&& o) noexcept : ptr_(o.ptr_), len_(o.len_), cap_(o.cap_) {
    o.ptr_ = nullptr;
    o.len_ = o.cap_ = 0;
  }
  MutableString& operator=(MutableString&& o) noexcept;
  ~MutableString();

  /// An empty string with room for `capacity` bytes.
  static Result<MutableString> init(size_t capacity);
  /// A string holding a copy of `text`.
  static Result<MutableString> initCopy(std::string_view text);

  /// The capacity after growing from `capacity` until `needed` bytes fit.
  static size_t grownCapacity(size_t capacity, size_t needed);

  char* data() { return ptr_; }
  const char* data() const { return ptr_; }
  size_t size() const { return len_; }
  size_t capacity() const { return cap_; }
  bool empty() const { return len_ == 0; }
  std::string_view view() const { return {ptr_, len_}; }
  operator std::string_view() const { return view(); }
  std::string toString() const { return std::string(view()); }
  char& operator[](size_t i) { return ptr_[i]; }
  char operator[](size_t i) const { return ptr_[i]; }

  /// The last byte, or 0 when empty.
  char lastByte() const { return len_ > 0 ? ptr_[len_ - 1] : 0; }
  /// The byte before the last, or 0 when there is none.
  char lastLastByte() const { return len_ > 1 ? ptr_[len_ - 2] : 0; }

  /// Makes room for `extra` more bytes by the growth rule.
  Result<void> growIfNeeded(size_t extra);
  /// Makes the capacity at least `capacity` exactly (no growth rule).
  Result<void> reserve(size_t capacity);

  Result<void> append(std::string_view text);
  Result<void> appendChar(char c);
  /// Appends `count` copies of `c`.
  Result<void> appendRepeated(char c, size_t count);
  /// Appends the decimal text of `value`.
  Result<void> appendInt(int64_t value);
  /// Appends without checking room; the caller made it with growIfNeeded.
  /// Inline: the printer appends token by token, mostly a few bytes each.
  void appendAssumeCapacity(std::string_view text) {
    const size_t n = text.size();
    const char* from = text.data();
    char* to = ptr_ + len_;
    if (n >= 8 && n <= 16) {
      // Two overlapping words, within both ranges.
      uint64_t head, tail;
      __builtin_memcpy(&head, from, 8);
      __builtin_memcpy(&tail, from + n - 8, 8);
      __builtin_memcpy(to, &head, 8);
      __builtin_memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
      uint32_t head, tail;
      __builtin_memcpy(&head, from, 4);
      __builtin_memcpy(&tail, from + n - 4, 4);
      __builtin_memcpy(to, &head, 4);
      __builtin_memcpy(to + n - 4, &tail, 4);
    } else if (n > 0 && n < 4) {
      // First, middle and last byte cover one to three bytes.
      char a = from[0], b = from[n / 2], c = from[n - 1];
      to[0] = a;
      to[n / 2] = b;
      to[n - 1] = c;
    } else if (n > 16) {
      __builtin_memcpy(to, from, n);
    }
    len_ += n;
  }
  void appendCharAssumeCapacity(char c) { ptr_[len_++] = c; }
  /// Takes the first `len` bytes of the room as written (the caller wrote
  /// them into data()); `len` is at most the capacity.
  void setSizeWithinCapacity(size_t len) { len_ = len; }

  /// Sets the length to `len` (not above the current length).
  void truncate(size_t len) { if (len < len_) len_ = len; }
  /// Empties the string, keeping its storage.
  void reset() { len_ = 0; }
  /// Frees the storage.
  void deinit();
  /// Shrinks the storage to the length.
  void shrinkToFit();

  bool operator==(std::string_view other) const { return view() == other; }

  /// `text` made into a valid JavaScript identifier: "_" for the empty text;
  /// the text itself when it already is one; otherwise every run of other
  /// bytes becomes one '_' (a UTF-8 sequence is one run), and a result that
  /// would begin with a digit gets a leading '_'.
  static Result<std::string> ensureValidIdentifier(std::string_view text);

 private:
  Result<void> resizeStorage(size_t capacity);

  char* ptr_ = nullptr;
  size_t len_ = 0;
  size_t cap_ = 0;
};

}  // namespace qir
