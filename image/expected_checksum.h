#pragma once

#include <cstdint>

// The checksum the controller reports once the embedded image has been written: the sum of the
// image's bytes modulo 65536. It travels with the image (tools/make_firmware_image.py writes both).
extern const std::uint16_t ExpectedDeviceChecksum;
