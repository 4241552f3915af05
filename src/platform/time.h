#pragma once
// Clocks: monotonic time for measuring intervals, and wall-clock time in
// signed 128-bit nanoseconds since the Unix epoch for the program start.

#include <cstdint>

namespace qir::platform {

/// Nanoseconds of CLOCK_MONOTONIC; only differences mean anything.
uint64_t monotonicNanos();

/// Nanoseconds of CLOCK_REALTIME since the Unix epoch; 0 when the clock
/// cannot be read.
__int128 wallClockNanos();

/// Milliseconds between two monotonic readings, as a float.
inline double elapsedMs(uint64_t from, uint64_t to) {
  return static_cast<double>(to - from) / 1e6;
}

}  // namespace qir::platform
