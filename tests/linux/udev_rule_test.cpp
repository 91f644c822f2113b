// The shipped udev rule gives the user at the seat every HID node the tool opens: the bootloader,
// the controller in normal mode, and the USB device that the update-mode request finds by its
// path (4b32:7f30), whose first HID node takes the request.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/hid_locator.h"

namespace linux_test {
namespace {

std::vector<std::string> RuleLines() {
  // Named by the build: a path made from __FILE__ depends on where the compiler was started (a
  // compiler cache makes it relative to the build folder).
  const std::filesystem::path rules =
      std::filesystem::path(UPDATER_SOURCE_DIR) / "resources/linux/69-controller-updater.rules";
  std::ifstream in(rules);
  EXPECT_TRUE(in.is_open()) << rules;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') {
      lines.push_back(line);
    }
  }
  return lines;
}

std::string Hex4(int id) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", id);
  return text;
}

// One line per identity, lower-case hex, tagged for the seat.
std::string RuleFor(int vid, int pid) {
  return "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"" + Hex4(vid) + "\", ATTRS{idProduct}==\"" +
         Hex4(pid) + "\", TAG+=\"uaccess\"";
}

TEST(UdevRule, GrantsEveryIdentityTheToolOpens) {
  // The update-mode request's path test looks for product 7F30 of the controller's vendor.
  constexpr int kModeRequestPathPid = 0x7F30;
  EXPECT_EQ(RuleLines(), (std::vector<std::string>{RuleFor(BootloaderVid, BootloaderPid),
                                                   RuleFor(PadVid, PadPid),
                                                   RuleFor(PadVid, kModeRequestPathPid)}));
}

}  // namespace
}  // namespace linux_test
