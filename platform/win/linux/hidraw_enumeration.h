// The device interfaces present now, found through libudev: every hidraw node (a HID interface,
// with the vendor and product of the HID device above it) and every USB device. Both lists come in
// a stable order (hidraw nodes by number, USB devices by their sysfs name), so that interface
// indexes mean the same thing from one device-information set to the next while nothing is
// plugged or unplugged.
#pragma once

#include <libudev.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win/linux/device_paths.h"

namespace linux_win {

struct DeviceInterface {
  InterfacePath path;
  std::string devnode;  // "/dev/hidraw3"; for a USB device the node of its first HID interface
  std::uint16_t versionNumber = 0;
  // The USB device's name in sysfs ("1-1.4"): where it is plugged in. Empty for a HID device
  // with no USB device above it.
  std::string port;
};

std::vector<DeviceInterface> EnumerateInterfaces(udev* context, InterfaceKind kind);

// The interface that a path names, as it is present now; nothing when it is gone or the path's
// vendor and product no longer match the device there (its name was given to another device).
std::optional<DeviceInterface> ResolveInterface(udev* context, const InterfacePath& path);

// The interface of a device that libudev just reported (a hidraw node or a USB device); nothing
// for anything else or when the device's parents are no longer in sysfs.
std::optional<DeviceInterface> DescribeInterface(udev* context, udev_device* device);

}  // namespace linux_win
