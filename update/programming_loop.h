#pragma once

#include <cstdint>

// The checksum the controller reports once the embedded image has been written.
extern const std::uint16_t ExpectedDeviceChecksum;

// Writes the loaded image into the application flash and compares the device's checksum.
bool ProgramImage();
