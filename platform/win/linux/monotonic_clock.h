// The real clock of the Linux world: milliseconds of the monotonic clock, which neither jumps with
// the wall clock nor stops, like Windows' tick count.
#pragma once

#include <cstdint>

namespace linux_win {

std::uint64_t MonotonicMs();
// Sleeps the whole time even when a signal interrupts it.
void SleepMs(std::uint32_t ms);

}  // namespace linux_win
