#pragma once
// Wyhash: the 64-bit hash of the program's string keys, file contents
// (entity tags), module identifiers and bundle hashes. Input is consumed in
// 32-byte rounds; the last 0..31 bytes are folded in by `final`. Everything
// is constexpr so fixed keys can be hashed when the program is built.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "Wyhash reads little-endian words");

namespace qir {

class Wyhash {
 public:
  static constexpr uint64_t kPrimes[5] = {
      0xa0761d6478bd642full, 0xe7037ed1a0b428dbull, 0x8ebc6af09c88c6e3ull,
      0x589965cc75374cc3ull, 0x1d8e4e27c47d124full,
  };

  /// A streaming hasher; feeding pieces in order gives the same value as
  /// hashing their concatenation at once.
  constexpr explicit Wyhash(uint64_t seed) : seed_(seed) {}

  /// Feeds the next bytes.
  constexpr void update(std::string_view bytes) {
    size_t off = 0;
    if (bufLen_ != 0) {
      size_t take = kRound - bufLen_;
      if (bytes.size() < take) take = bytes.size();
      for (size_t i = 0; i < take; i++) buf_[bufLen_ + i] = bytes[i];
      bufLen_ += take;
      off = take;
      if (bufLen_ < kRound) return;
      round(std::string_view(buf_, kRound));
      msgLen_ += kRound;
      bufLen_ = 0;
    }
    while (bytes.size() - off >= kRound) {
      round(std::string_view(bytes.data() + off, kRound));
      msgLen_ += kRound;
      off += kRound;
    }
    for (size_t i = off; i < bytes.size(); i++) buf_[bufLen_++] = bytes[i];
  }
  void update(const void* bytes, size_t len) {
    update(std::string_view(static_cast<const char*>(bytes), len));
  }

  /// The hash of everything fed so far; the hasher itself is unchanged.
  constexpr uint64_t final() const {
    uint64_t seed = foldRest(seed_, std::string_view(buf_, bufLen_));
    return mum(seed ^ (msgLen_ + bufLen_), kPrimes[4]);
  }

  /// The hash of `bytes` at once.
  static constexpr uint64_t hash(uint64_t seed, std::string_view bytes) {
    size_t aligned = bytes.size() - bytes.size() % kRound;
    uint64_t s = seed;
    for (size_t off = 0; off < aligned; off += kRound) s = roundOf(s, std::string_view(bytes.data() + off, kRound));
    s = foldRest(s, std::string_view(bytes.data() + aligned, bytes.size() - aligned));
    return mum(s ^ bytes.size(), kPrimes[4]);
  }

 private:
  static constexpr size_t kRound = 32;

  static constexpr uint64_t mum(uint64_t a, uint64_t b) {
    unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(r >> 64) ^ static_cast<uint64_t>(r);
  }
  static constexpr uint64_t mix0(uint64_t a, uint64_t b, uint64_t seed) {
    return mum(a ^ seed ^ kPrimes[0], b ^ seed ^ kPrimes[1]);
  }
  static constexpr uint64_t mix1(uint64_t a, uint64_t b, uint64_t seed) {
    return mum(a ^ seed ^ kPrimes[2], b ^ seed ^ kPrimes[3]);
  }
  /// Little-endian read of n (1..8) bytes.
  static constexpr uint64_t readLe(std::string_view p, size_t at, size_t n) {
    if (!std::is_constant_evaluated()) {
      // One unaligned load on the little-endian targets the program runs on.
      if (n == 8) {
        uint64_t v;
        __builtin_memcpy(&v, p.data() + at, 8);
        return v;
      }
      if (n == 4) {
        uint32_t v;
        __builtin_memcpy(&v, p.data() + at, 4);
        return v;
      }
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n; i++) v |= static_cast<uint64_t>(static_cast<unsigned char>(p[at + i])) << (8 * i);
    return v;
  }
  /// A piece of 1..8 bytes as the tail rounds read it: groups of 4, 2 and 1
  /// bytes, each little-endian, the earlier group in the higher bits.
  static constexpr uint64_t readPiece(std::string_view p, size_t at, size_t n) {
    switch (n) {
      case 1: return readLe(p, at, 1);
      case 2: return readLe(p, at, 2);
      case 3: return (readLe(p, at, 2) << 8) | readLe(p, at + 2, 1);
      case 4: return readLe(p, at, 4);
      case 5: return (readLe(p, at, 4) << 8) | readLe(p, at + 4, 1);
      case 6: return (readLe(p, at, 4) << 16) | readLe(p, at + 4, 2);
      case 7: return (readLe(p, at, 4) << 24) | (readLe(p, at + 4, 2) << 8) | readLe(p, at + 6, 1);
      default: return (readLe(p, at, 4) << 32) | readLe(p, at + 4, 4);
    }
  }
  static constexpr uint64_t roundOf(uint64_t seed, std::string_view b) {
    return mix0(readLe(b, 0, 8), readLe(b, 8, 8), seed) ^ mix1(readLe(b, 16, 8), readLe(b, 24, 8), seed);
  }
  constexpr void round(std::string_view b) { seed_ = roundOf(seed_, b); }
  /// Folds the last 0..31 bytes into the seed.
  static constexpr uint64_t foldRest(uint64_t seed, std::string_view r) {
    size_t n = r.size();
    if (n == 0) return seed;
    if (n <= 8) return mix0(readPiece(r, 0, n), kPrimes[4], seed);
    if (n <= 16) {
      uint64_t first = readPiece(r, 0, 8);
      return mix0(first, n == 16 ? readPiece(r, 8, 8) : readPiece(r, 8, n - 8), seed);
    }
    uint64_t low = mix0(readPiece(r, 0, 8), readPiece(r, 8, 8), seed);
    if (n <= 24) return low ^ mix1(readPiece(r, 16, n - 16), kPrimes[4], seed);
    return low ^ mix1(readPiece(r, 16, 8), readPiece(r, 24, n - 24), seed);
  }

  uint64_t seed_;
  uint64_t msgLen_ = 0;
  char buf_[kRound] = {};
  size_t bufLen_ = 0;
};

/// The Wyhash of `bytes` with `seed`.
constexpr uint64_t wyhash(uint64_t seed, std::string_view bytes) { return Wyhash::hash(seed, bytes); }

}  // namespace qir
