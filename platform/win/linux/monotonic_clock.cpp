/*
 * Reads the monotonic clock in milliseconds, dropping the fraction, and sleeps for a given time.
 */
#include "platform/win/linux/monotonic_clock.h"

#include <cerrno>
#include <ctime>

namespace linux_win {

std::uint64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

void SleepMs(std::uint32_t ms) {
  timespec left{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
  // nanosleep writes the unslept time back into left, so a retry sleeps only the remainder.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace linux_win
