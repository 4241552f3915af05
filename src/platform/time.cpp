/*
 * Reads the POSIX clocks and folds seconds and nanoseconds into one integer, so 2 s and 5 ns give
 * 2000000005; a failed read gives 0.
 */
#include "platform/time.h"

#include <time.h>

namespace qir::platform {

uint64_t monotonicNanos() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

__int128 wallClockNanos() {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
  return static_cast<__int128>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace qir::platform
