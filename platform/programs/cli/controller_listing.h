// What --list tells of each controller plugged in: its mode, IDs, serial number, the path to
// hand back to --device and the USB port, as a table for a person or one JSON object a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

struct ListedController {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string serial;  // empty: it has none
  std::string device;  // the path --device takes
  std::string port;    // where it is plugged in; empty when not known
};

// "bootloader" (update mode) or "application" (the controller's own firmware, normal mode); empty
// for IDs that are neither, which are no controller.
std::string ModeOf(std::uint16_t vendorId, std::uint16_t productId);

// A heading and one line a controller, or a line saying there is none.
std::string ListingTable(const std::vector<ListedController>& controllers);
// One {"event":"controller",...} line a controller.
std::string ListingJson(const std::vector<ListedController>& controllers);

}  // namespace cli
