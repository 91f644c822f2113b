// Where the HID devices present sit: each hidraw node with the IDs of its HID device, the serial
// number and the port of the USB device above it. A program that lists the controllers, or keeps
// to one of several, reads it; nothing is opened, so a node this user may not open is listed too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linux_win {

struct PlacedNode {
  std::string devnode;  // "/dev/hidraw3"
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string serial;  // the USB device's serial number; empty when it has none
  // The USB device's name in sysfs ("1-2", "3-1.4"): its bus and the ports on the way to it.
  // A controller keeps it when it restarts in the other mode, as long as it stays plugged in
  // where it is; empty for a node with no USB device above it.
  std::string port;
};

// The location path Windows would give the USB device at a port ("1-1.4": bus 1, port 1, then
// port 4 of the hub there, "USBROOT(1)#USB(1)#USB(4)"); empty for an empty or malformed port.
std::string LocationPathOfPort(std::string_view port);

// Every hidraw node present, in the order of their numbers.
std::vector<PlacedNode> ListPlacedNodes();

// The port of the USB device a device interface path of this world names (a hidraw node or a
// USB device); nothing when the path is not one or its device is gone.
std::optional<std::string> PortOfInterface(std::string_view interfacePath);

}  // namespace linux_win
