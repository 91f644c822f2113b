#pragma once

#include <cstdint>

#include "image/expected_checksum.h"

// Writes the loaded image into the application flash and compares the device's checksum with
// ExpectedDeviceChecksum.
bool ProgramImage();

// The position the progress bar reaches when a run that programs length bytes ends well: one step
// per chunk from 18 on (never above 539) and one step more for the end of the run.
int FinalProgressPosition(std::uint32_t length);
