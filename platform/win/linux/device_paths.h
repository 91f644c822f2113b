// Device interface paths of the Linux world: the shared Windows form (platform/win/common/
// interface_paths.h) whose third field names the kernel's device, the hidraw node or the USB
// device's sysfs name:
//   \\?\hid#vid_4b31&pid_9c02#hidraw3#{4d1e55b2-f16f-11cf-88cb-001111000030}
//   \\?\usb#vid_4b32&pid_7e21#1-1.4#{a5dcbf10-6530-11d2-901f-00c04fb951ed}
#pragma once

#include <optional>
#include <string_view>

#include "platform/win/common/interface_paths.h"

namespace linux_win {

using win_common::ClassGuidOf;
using win_common::FormatInterfacePath;
using win_common::InterfaceKind;
using win_common::InterfacePath;
using win_common::kHidInterfaceGuid;

// Reads a path written by FormatInterfacePath back, case-insensitively as Windows compares paths.
// Anything else, and an instance that could name something outside the device tree, gives
// nothing.
std::optional<InterfacePath> ParseInterfacePath(std::string_view text);

}  // namespace linux_win
