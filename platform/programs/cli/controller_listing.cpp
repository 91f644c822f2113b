/*
 * Turns the controllers found into text, either aligned columns for a person or one JSON object a
 * line. Both forms take the mode from ModeOf and the IDs from Hex4. They differ on gaps: the table
 * shows a dash for a missing serial or port and a sentence for an empty list, where the JSON has a
 * null and no text at all.
 */
#include "platform/programs/cli/controller_listing.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "device/hid_locator.h"
#include "platform/programs/cli/cli_text.h"

namespace cli {

namespace {

// Zero-padded lowercase, so 0x5c gives "005c"; sixteen bits never need more than four digits,
// which fit the buffer with the terminator.
std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

// The text and the spaces that take it to width, and one more between columns.
std::string Padded(const std::string& text, std::size_t width) {
  // The sizes are unsigned: without the comparison a text longer than width would wrap the
  // difference round to a huge count.
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ') + " ";
}

}  // namespace

std::string ModeOf(std::uint16_t vendorId, std::uint16_t productId) {
  if (vendorId == BootloaderVid && productId == BootloaderPid) {
    return "bootloader";
  }
  if (vendorId == PadVid && productId == PadPid) {
    return "application";
  }
  return {};
}

std::string ListingTable(const std::vector<ListedController>& controllers) {
  if (controllers.empty()) {
    return "no controller is plugged in\n";
  }
  const std::vector<std::string> heading = {"MODE", "ID", "SERIAL", "DEVICE", "PORT"};
  std::vector<std::vector<std::string>> rows = {heading};
  for (const ListedController& c : controllers) {
    // What the device and the system name is shown escaped: a serial number with a terminal's
    // control characters in it must not write into the terminal.
    rows.push_back({ModeOf(c.vendorId, c.productId), Hex4(c.vendorId) + ":" + Hex4(c.productId),
                    c.serial.empty() ? "-" : Printable(c.serial), Printable(c.device),
                    c.port.empty() ? "-" : Printable(c.port)});
  }
  // The heading is measured as a row too, so a column is at least as wide as its title. With
  // "bootloader" in the first column, its width is 10 and "MODE" gets six spaces, then the
  // separating one.
  std::vector<std::size_t> widths(heading.size(), 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], row[i].size());
    }
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i + 1 < row.size(); ++i) {
      line += Padded(row[i], widths[i]);
    }
    // The last column goes in without padding, so short ports leave no trailing spaces.
    line += row.back();
    text += line + "\n";
  }
  return text;
}

std::string ListingJson(const std::vector<ListedController>& controllers) {
  std::string text;
  for (const ListedController& c : controllers) {
    text +=
        JsonObject()
            .Text("event", "controller")
            .Text("mode", ModeOf(c.vendorId, c.productId))
            .Text("vendor_id", Hex4(c.vendorId))
            .Text("product_id", Hex4(c.productId))
            .TextOrNull("serial",
                        c.serial.empty() ? std::nullopt : std::optional<std::string>(c.serial))
            .Text("device", c.device)
            .TextOrNull("port", c.port.empty() ? std::nullopt : std::optional<std::string>(c.port))
            .Line() +
        "\n";
  }
  return text;
}

}  // namespace cli
