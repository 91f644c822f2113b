// Device interface paths in Windows' form, and the interface classes they belong to, for the worlds
// that make their own paths (the Linux, web and emulated ones):
//   \\?\hid#vid_4b31&pid_9c02#hidraw3#{4d1e55b2-f16f-11cf-88cb-001111000030}
//   \\?\usb#vid_4b32&pid_7e21#1-1.4#{a5dcbf10-6530-11d2-901f-00c04fb951ed}
// The system's path handling (the update-mode request reads the vendor and product digits at fixed
// positions) then works unchanged. The third field names the device instance in the world's terms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win/win_api.h"

namespace win_common {

// {4D1E55B2-F16F-11CF-88CB-001111000030}: HID interfaces (what HidD_GetHidGuid gives).
inline constexpr win::GUID kHidInterfaceGuid = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// The class GUIDs as the last field of a path spells them.
inline constexpr std::string_view kHidGuidText = "{4d1e55b2-f16f-11cf-88cb-001111000030}";
inline constexpr std::string_view kUsbGuidText = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

enum class InterfaceKind { Hid, Usb };

// The interface class of a kind: kHidInterfaceGuid or GUID_DEVINTERFACE_USB_DEVICE.
const win::GUID& ClassGuidOf(InterfaceKind kind);

struct InterfacePath {
  InterfaceKind kind = InterfaceKind::Hid;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string instance;  // "hidraw3", "1-1.4", an emulated device's id
};

// The path in lower case throughout, as SetupAPI gives it.
std::string FormatInterfacePath(const InterfacePath& path);

// Windows compares object names without regard to case; paths are compared in this form.
std::string FoldCase(std::string_view text);

}  // namespace win_common
