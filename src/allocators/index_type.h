#pragma once
// The record index of the static stores: bit 31 tells an overflow-list
// position from a static slot; the low 31 bits are the index. Two values
// of the low bits are markers rather than positions.

#include <cstdint>

namespace qir::allocators {

struct IndexType {
  static constexpr uint32_t kOverflowBit = 0x80000000u;
  static constexpr uint32_t kIndexMask = 0x7fffffffu;
  /// The key has been looked up but no record is stored yet.
  static constexpr uint32_t kUnassigned = 0x7ffffffeu;
  /// The key is recorded as having no record (e.g. a missing directory).
  static constexpr uint32_t kNotFound = 0x7fffffffu;

  uint32_t raw = kUnassigned;

  static constexpr IndexType unassigned() { return {kUnassigned}; }
  static constexpr IndexType notFound() { return {kNotFound}; }
  static constexpr IndexType staticSlot(uint32_t i) { return {i & kIndexMask}; }
  static constexpr IndexType overflow(uint32_t i) { return {kOverflowBit | (i & kIndexMask)}; }

  /// The low 31 bits: the slot or overflow position.
  constexpr uint32_t index() const { return raw & kIndexMask; }
  constexpr bool isOverflow() const { return (raw & kOverflowBit) != 0; }
  constexpr bool isUnassigned() const { return index() == kUnassigned; }
  constexpr bool isNotFound() const { return index() == kNotFound; }
  /// Either marker: no record behind this index.
  constexpr bool isMarker() const { return index() >= kUnassigned; }

  friend constexpr bool operator==(IndexType a, IndexType b) { return a.raw == b.raw; }
};

}  // namespace qir::allocators
