// Faults the emulated system can be told to inject into the calls of the Windows API subset, so
// that a test reaches the system's handling of failures Windows rarely shows.
#pragma once

namespace sim {

// Makes calls of one kind fail: calls number skip+1 to skip+count (count < 0: every call from
// skip+1 on). Counting starts when the fault is set.
struct CallFault {
  int skip = 0;
  int count = 0;
  int seen = 0;
  bool Hits() {
    ++seen;
    return seen > skip && (count < 0 || seen <= skip + count);
  }
};

struct SystemFaults {
  CallFault sizeQueryReportsZero;  // SetupDiGetDeviceInterfaceDetailA's size query answers 0
  CallFault allocationFails;       // LocalAlloc returns null (ERROR_NOT_ENOUGH_MEMORY)
  CallFault classDevsFails;        // SetupDiGetClassDevsA returns INVALID_HANDLE_VALUE
};

}  // namespace sim
