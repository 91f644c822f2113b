/*
 * Puts the handshake fields of four unlike devices into the ProtocolState global and checks that
 * ComputeFlashLayout succeeds and sets the FlashLayout global to 0x11000 bytes of application
 * flash for each.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "image/flash_layout.h"
#include "protocol/packets.h"

namespace {

TEST(FlashLayout, IsTheSameApplicationFlashSizeForEveryDevice) {
  EXPECT_EQ(FlashLayout.ApplicationFlashSize, 0u);  // nothing is known before a handshake

  struct DeviceFacts {
    std::uint8_t version;
    std::uint32_t deviceId;
    std::uint32_t config0;
    std::uint32_t config1;
  };
  const DeviceFacts devices[] = {
      {1, 0x00000000, 0x00000000, 0x00000000},
      {34, 0x12345678, 0xFFFFFFFF, 0x0000A5A5},
      {35, 0xFFFFFFFF, 0x00000001, 0xFFFFFFFF},
      {38, 0x0000C0DE, 0x80000000, 0x7FFFFFFF},
  };
  for (const DeviceFacts& device : devices) {
    ProtocolState.BootloaderVersion = device.version;
    ProtocolState.DeviceId = device.deviceId;
    ProtocolState.Config0 = device.config0;
    ProtocolState.Config1 = device.config1;
    // Back to 0 before each call: FlashLayout is global, so the 0x11000 of the previous device
    // would otherwise satisfy the check even if this call wrote nothing.
    FlashLayout.ApplicationFlashSize = 0;
    EXPECT_TRUE(ComputeFlashLayout());
    EXPECT_EQ(FlashLayout.ApplicationFlashSize, 0x11000u) << "device ID " << device.deviceId;
  }
}

}  // namespace
