// A program started with standard input, output or error closed (`>&- 2>&-`, a careless service
// unit or cron line) would hand those numbers to the next files it opens: the controller's node
// could become descriptor 2, and every message the program prints would go into the bootloader as
// an output report. Each Linux program calls this first thing in main, before it opens anything.
#pragma once

namespace program_start {

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed. False when one could not be
// made safe; the caller then must not go on to open a device.
bool OpenStandardDescriptors();

}  // namespace program_start
