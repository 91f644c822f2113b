// Device interface paths in Windows' form, so that the system's path handling (the update-mode
// request reads the vendor and product digits at fixed positions) works unchanged on Linux:
//   \\?\hid#vid_4b31&pid_9c02#hidraw3#{4d1e55b2-f16f-11cf-88cb-001111000030}
//   \\?\usb#vid_4b32&pid_7e21#1-1.4#{a5dcbf10-6530-11d2-901f-00c04fb951ed}
// The third field names the kernel's device: the hidraw node, or the USB device's sysfs name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win/win_api.h"

namespace linux_win {

// {4D1E55B2-F16F-11CF-88CB-001111000030}: HID interfaces.
inline constexpr win::GUID kHidInterfaceGuid = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

enum class InterfaceKind { Hid, Usb };

struct InterfacePath {
  InterfaceKind kind = InterfaceKind::Hid;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string instance;  // "hidraw3" or "1-1.4"
};

std::string FormatInterfacePath(const InterfacePath& path);

// Reads a path written by FormatInterfacePath back, case-insensitively as Windows compares paths.
// Anything else, and an instance that could name something outside the device tree, gives
// nothing.
std::optional<InterfacePath> ParseInterfacePath(std::string_view text);

const win::GUID& ClassGuidOf(InterfaceKind kind);

}  // namespace linux_win
