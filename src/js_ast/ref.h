#pragma once
// Ref: the packed name of a symbol (or of a name without a symbol).
//   bits 0-29   source_index (0x3fffffff: no source)
//   bits 30-59  inner_index (the symbol's position in its file's symbol list)
//   bit  60     is_source_contents_slice: the two fields are then the start and
//               the length of a slice of the source text
// Bits 61-63 are zero in a Ref; records that pack a Ref use them for flags.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace qir {
class DumpVisitor;
}

namespace qir::js_ast {

class Ref {
 public:
  static constexpr uint32_t kMaxIndex = 0x3fffffff;
  static constexpr uint64_t kIndexMask = 0x3fffffff;
  static constexpr uint64_t kSliceBit = uint64_t{1} << 60;
  static constexpr uint64_t kMask = (uint64_t{1} << 61) - 1;

  /// The invalid reference (both indices all ones, flag clear).
  constexpr Ref() : bits_(kNoneBits) {}
  constexpr Ref(uint32_t innerIndex, uint32_t sourceIndex, bool isSourceContentsSlice = false)
      : bits_((uint64_t{sourceIndex} & kIndexMask) | ((uint64_t{innerIndex} & kIndexMask) << 30) |
              (isSourceContentsSlice ? kSliceBit : 0)) {}

  static constexpr Ref fromBits(uint64_t bits) {
    Ref r;
    r.bits_ = bits & kMask;
    return r;
  }
  /// A name held as a slice of the source contents.
  static constexpr Ref sourceSlice(uint32_t start, uint32_t len) { return Ref(len, start, true); }

  static const Ref None;

  constexpr uint32_t sourceIndex() const { return static_cast<uint32_t>(bits_ & kIndexMask); }
  constexpr uint32_t innerIndex() const { return static_cast<uint32_t>((bits_ >> 30) & kIndexMask); }
  constexpr bool isSourceContentsSlice() const { return (bits_ & kSliceBit) != 0; }
  /// True for the invalid reference.
  constexpr bool isNull() const { return bits_ == kNoneBits; }
  constexpr bool isValid() const { return !isNull(); }
  /// True for a reference that names a symbol of a file's symbol list.
  constexpr bool isSymbol() const { return !isSourceContentsSlice() && sourceIndex() != kMaxIndex; }
  constexpr uint64_t asU64() const { return bits_; }
  constexpr uint64_t hash() const { return bits_; }

  static constexpr std::string_view kDumpName = "Ref";
  void dumpFields(DumpVisitor& v) const;

  friend constexpr bool operator==(Ref a, Ref b) { return a.bits_ == b.bits_; }
  friend constexpr bool operator!=(Ref a, Ref b) { return a.bits_ != b.bits_; }

 private:
  static constexpr uint64_t kNoneBits = kIndexMask | (kIndexMask << 30);
  uint64_t bits_;
};

inline constexpr Ref Ref::None{};
static_assert(Ref().asU64() == 0x0fffffffffffffffULL);
static_assert(sizeof(Ref) == 8);

/// A location with an optional symbol: names of labels, functions, classes...
struct LocRef;

}  // namespace qir::js_ast

template <>
struct std::hash<qir::js_ast::Ref> {
  size_t operator()(qir::js_ast::Ref r) const noexcept {
    // Fold the high bits in: most Refs differ only in inner_index.
    uint64_t x = r.asU64();
    x ^= x >> 29;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 32;
    return static_cast<size_t>(x);
  }
};
