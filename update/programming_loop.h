#pragma once

#include "image/expected_checksum.h"

// Writes the loaded image into the application flash and compares the device's checksum with
// ExpectedDeviceChecksum.
bool ProgramImage();
