// The emulated machine's part of Windows' overlapped transfers (the rest is the shared transfer
// engine, platform/win/common/overlapped_transfers.*): a pending write ends when the device model
// said, scheduled on the clock; a cancellation takes effect after a latency, so a report arriving
// meanwhile still completes a cancelled read with data; a wait moves the virtual clock until the
// transfer ends, and a poll that finds it going costs a millisecond. Reads end when a report
// arrives (bus_observer.cpp). The hooks are EmulatedSystem's; their code is in overlapped_io.cpp.
#pragma once

namespace sim {

// The emulated thread would block for ever: nothing in the world can end the wait. On Windows the
// program would hang; here the run ends loudly so that a test fails instead of hanging.
[[noreturn]] void Deadlock(const char* what);

}  // namespace sim
