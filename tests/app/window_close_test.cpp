// Closing the window hands the device back: a start command only after a completed handshake,
// and no handle left open.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/app/updater_fixture.h"

namespace {

using Step = std::function<void(UpdaterWindow&)>;

struct CloseCase {
  const char* name;
  friend void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }
  Step reachSituation;
  std::vector<std::string> reportsOnClose;  // command codes of the reports written by the close
  int startCommandsSeen;                    // by the bootloader, over the whole test
};

// The command code of an out line ("T out ID HEX"): bytes 1 to 4 after the report ID.
std::string CommandOf(const std::string& line) {
  const std::string hex = line.substr(line.rfind(' ') + 1);
  return hex.substr(2, 8);
}

std::vector<std::string> CommandsWrittenSince(const std::vector<std::string>& lines,
                                              std::size_t from) {
  std::vector<std::string> codes;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (lines[i].find(" out ") != std::string::npos) {
      codes.push_back(CommandOf(lines[i]));
    }
  }
  return codes;
}

class WindowClose : public UpdaterWindow, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(WindowClose, HandsTheDeviceBack) {
  const CloseCase& c = GetParam();
  c.reachSituation(*this);
  const std::size_t before = d().TraceLines().size();

  d().Close();

  EXPECT_EQ(CommandsWrittenSince(d().TraceLines(), before), c.reportsOnClose);
  EXPECT_EQ(DeviceHandle, nullptr);
  EXPECT_EQ(OpenDeviceHandles(), 0);
  EXPECT_EQ(InvalidCloses(), 0);
  EXPECT_EQ(DeviceNotificationRegistrations(), 0);
  EXPECT_FALSE(ProtocolState.Connected);
  EXPECT_TRUE(Application->Terminated());
  if (c.startCommandsSeen >= 0) {
    EXPECT_EQ(d().ControllerStatsOf("boot").startApplicationCount, c.startCommandsSeen);
  }
}

Step StartWith(bool bootloader, bool pad) {
  return [=](UpdaterWindow& w) {
    if (bootloader) {
      w.d().PlugController(Bootloader(), "boot");
    }
    if (pad) {
      w.d().PlugController(PadInNormalMode(), "pad");
    }
    w.StartUpdater();
    w.d().RunFor(300);
  };
}

Step Then(Step first, Step second) {
  return [=](UpdaterWindow& w) {
    first(w);
    second(w);
  };
}

INSTANTIATE_TEST_SUITE_P(
    Situations, WindowClose,
    ::testing::Values(CloseCase{"NoDeviceScreen", StartWith(false, false), {}, -1},
                      CloseCase{"ControllerScreen", StartWith(false, true), {}, -1},
                      // The bootloader's handle is closed without a word to the device.
                      CloseCase{"ReadyScreen", StartWith(true, false), {}, 0},
                      // A handshake completed by the hidden "connect" button.
                      CloseCase{"Connected",
                                Then(StartWith(true, false),
                                     [](UpdaterWindow& w) { w.d().Click("Button1"); }),
                                {"ab000000"},
                                1},
                      // The 5000 ms after a run: the handle was given up already.
                      CloseCase{"ResultPending",
                                Then(StartWith(true, false),
                                     [](UpdaterWindow& w) {
                                       w.d().Click("Button3");
                                       ASSERT_TRUE(ResultPending);
                                       w.d().RunFor(1000);
                                     }),
                                {},
                                1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterWindow, CloseWithdrawsTheNotificationRegistration) {
  StartUpdater();
  ASSERT_NE(NotificationHandle, nullptr);
  ASSERT_EQ(DeviceNotificationRegistrations(), 1);
  d().Close();
  EXPECT_EQ(DeviceNotificationRegistrations(), 0);
}

}  // namespace
