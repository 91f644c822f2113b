// Written by tools/make_firmware_image.py together with resources/WMX3R415_V10_20150203_A34A.hex;
// run the tool rather than editing the value, so that image and checksum stay a pair.
#include "image/expected_checksum.h"

const std::uint16_t ExpectedDeviceChecksum = 0xA34A;
