/*
 * Finds the USB port behind a hidraw node by climbing from the node's udev record to the USB
 * device above it, whose sysfs name is the port. One path does this for every HID node listed,
 * another for a single interface path, and a separate text conversion turns a port name into a
 * Windows location path. Each query makes its own udev context, so no state is kept between calls.
 */
#include "platform/win/linux/controller_places.h"

#include <libudev.h>

#include "platform/win/linux/device_paths.h"
#include "platform/win/linux/hidraw_enumeration.h"
#include "platform/win/linux/udev_handles.h"

namespace linux_win {

namespace {

// The USB device above a hidraw node, as libudev hands it (owned by the node's record).
udev_device* UsbDeviceAbove(udev_device* raw) {
  return udev_device_get_parent_with_subsystem_devtype(raw, "usb", "usb_device");
}

// libudev returns null for a missing name or attribute, and a std::string must not be built from
// null.
std::string TextOrEmpty(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

std::string LocationPathOfPort(std::string_view port) {
  const std::size_t dash = port.find('-');
  // Both sides of the dash must hold something, so a name such as "usb1" gives an empty result.
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == port.size()) {
    return {};
  }
  std::string location = "USBROOT(" + std::string(port.substr(0, dash)) + ")";
  std::string_view rest = port.substr(dash + 1);
  while (true) {
    const std::size_t dot = rest.find('.');
    // For "1-1.4" the steps are "1" and then "4"; without a dot left, substr takes the whole rest.
    // A doubled or trailing dot yields an empty step, which rejects the whole port.
    const std::string_view step = rest.substr(0, dot);
    if (step.empty() || step.find_first_not_of("0123456789") != std::string_view::npos) {
      return {};
    }
    location += "#USB(" + std::string(step) + ")";
    if (dot == std::string_view::npos) {
      return location;
    }
    rest = rest.substr(dot + 1);
  }
}

std::vector<PlacedNode> ListPlacedNodes() {
  std::vector<PlacedNode> placed;
  UdevPtr context(udev_new());
  if (!context) {
    return placed;
  }
  for (const DeviceInterface& node : EnumerateInterfaces(context.get(), InterfaceKind::Hid)) {
    PlacedNode entry;
    entry.devnode = node.devnode;
    entry.vendorId = node.path.vendorId;
    entry.productId = node.path.productId;
    UdevDevicePtr raw(udev_device_new_from_subsystem_sysname(context.get(), "hidraw",
                                                             node.path.instance.c_str()));
    // The node may have vanished since it was enumerated; it is still listed, with port and serial
    // empty.
    if (raw) {
      if (udev_device* usb = UsbDeviceAbove(raw.get())) {
        entry.port = TextOrEmpty(udev_device_get_sysname(usb));
        entry.serial = TextOrEmpty(udev_device_get_sysattr_value(usb, "serial"));
      }
    }
    placed.push_back(std::move(entry));
  }
  return placed;
}

std::optional<std::string> PortOfInterface(std::string_view interfacePath) {
  const std::optional<InterfacePath> path = ParseInterfacePath(interfacePath);
  if (!path) {
    return std::nullopt;
  }
  if (path->kind == InterfaceKind::Usb) {
    return path->instance;
  }
  UdevPtr context(udev_new());
  if (!context) {
    return std::nullopt;
  }
  UdevDevicePtr raw(
      udev_device_new_from_subsystem_sysname(context.get(), "hidraw", path->instance.c_str()));
  if (!raw) {
    return std::nullopt;
  }
  udev_device* usb = UsbDeviceAbove(raw.get());
  if (usb == nullptr || udev_device_get_sysname(usb) == nullptr) {
    return std::nullopt;
  }
  // The name belongs to the device record held by raw, so it is copied before raw goes out of
  // scope.
  return std::string(udev_device_get_sysname(usb));
}

}  // namespace linux_win
