// The presence tests answer whether a device is there and give back what they open.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "tests/app/updater_fixture.h"

namespace {

// Checks IsPadPresent and IsBootloaderPresent against different sets of attached devices. A case
// plugs its devices in, starts the window, notes how many device handles are open, then probes
// twice, comparing the answer and the handle count after each probe. An unrelated HID device is
// attached throughout, so a probe that accepted just any HID device would fail the cases that
// expect false.
struct PresenceCase {
  const char* name;
  friend void PrintTo(const PresenceCase& c, std::ostream* os) { *os << c.name; }
  bool bootloader;
  bool pad;
  bool (*probe)();
  bool present;
};

class Presence : public UpdaterWindow, public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(Presence, AnswersAndLeavesNoHandleOpen) {
  const PresenceCase& c = GetParam();
  d().PlugHid("mouse", sim::HidDeviceOptions{});
  if (c.bootloader) {
    d().PlugController(Bootloader(), "boot");
  }
  if (c.pad) {
    d().PlugController(PadInNormalMode(), "pad");
  }
  StartUpdater();
  // The count is compared with this baseline, not with zero, because the window may hold the
  // bootloader open while the probe runs.
  const int open = OpenDeviceHandles();
  // Only the ready screen keeps a handle: the bootloader's.
  EXPECT_EQ(open, c.bootloader ? 1 : 0);

  EXPECT_EQ(c.probe(), c.present);
  EXPECT_EQ(OpenDeviceHandles(), open);
  EXPECT_EQ(c.probe(), c.present) << "a second probe finds the device free again";
  EXPECT_EQ(OpenDeviceHandles(), open);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, Presence,
    ::testing::Values(PresenceCase{"PadWhenPresent", false, true, IsPadPresent, true},
                      PresenceCase{"PadWhenAbsent", true, false, IsPadPresent, false},
                      PresenceCase{"PadWithNothing", false, false, IsPadPresent, false},
                      PresenceCase{"BootloaderWhenPresent", true, false, IsBootloaderPresent, true},
                      PresenceCase{"BootloaderWhenAbsent", false, true, IsBootloaderPresent, false},
                      PresenceCase{"BootloaderBesidePad", true, true, IsBootloaderPresent, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
