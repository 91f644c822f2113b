// The hidden buttons for single steps of the update procedure.
#include <gtest/gtest.h>

#include "tests/app/updater_fixture.h"

namespace {

TEST_F(UpdaterWindow, ConnectWithoutBootloaderDoesNothing) {
  d().PlugController(PadInNormalMode(), "pad");
  StartUpdater();
  d().Click("Button1");
  EXPECT_EQ(DeviceHandle, nullptr);
  EXPECT_FALSE(ProtocolState.Connected);
  EXPECT_EQ(ReportsWritten(), 0);
  EXPECT_EQ(OpenDeviceHandles(), 0);
  EXPECT_EQ(d().Visible(), ControllerScreen);
}

TEST_F(UpdaterWindow, ConnectReplacesTheReadyScreensHandleAndLeavesTheScreen) {
  d().PlugController(Bootloader(), "boot");
  StartUpdater();
  d().Click("Button1");
  EXPECT_TRUE(ProtocolState.Connected);
  EXPECT_NE(DeviceHandle, nullptr);
  EXPECT_NE(DeviceHandle, win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenDeviceHandles(), 1) << "the ready screen's handle was closed first";
  EXPECT_EQ(d().Visible(), ReadyScreen);
}

TEST_F(UpdaterWindow, DisconnectLeavesTheHandleInvalid) {
  d().PlugController(Bootloader(), "boot");
  StartUpdater();
  d().Click("Button2");
  EXPECT_EQ(DeviceHandle, win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenDeviceHandles(), 0);
  EXPECT_EQ(ReportsWritten(), 0) << "nothing was connected, so nothing is started";
}

// After "disconnect" the handle is not none, so "mode" does not look for the controller; its
// write on the invalid handle fails and nothing else happens.
TEST_F(UpdaterWindow, ModeAfterDisconnectDoesNotLookForTheController) {
  d().PlugController(PadInNormalMode(), "pad");
  StartUpdater();
  d().Click("Button2");
  d().Click("Button4");
  EXPECT_EQ(d().ControllerStatsOf("pad").modeRequests, 0);
  EXPECT_EQ(ReportsWritten(), 0);
  EXPECT_EQ(DeviceHandle, win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenDeviceHandles(), 0);
}

TEST_F(UpdaterWindow, ModeWithoutControllerDoesNothing) {
  StartUpdater();
  d().Click("Button4");
  EXPECT_EQ(DeviceHandle, nullptr);
  EXPECT_EQ(ReportsWritten(), 0);
}

// The controller goes and comes back as the bootloader; the notifications follow it.
TEST_F(UpdaterWindow, ModeSwitchesTheControllerAndTheWindowFollows) {
  d().PlugController(PadInNormalMode(), "pad");
  StartUpdater();
  d().Click("Button4");
  EXPECT_EQ(d().ControllerStatsOf("pad").modeRequests, 1);
  EXPECT_EQ(ReportsWritten(), 1);
  EXPECT_EQ(d().Visible(), ControllerScreen) << "the button changes no screen itself";
  d().RunFor(1000);
  EXPECT_EQ(d().Visible(), ReadyScreen);
  EXPECT_EQ(OpenDeviceHandles(), 1);
}

}  // namespace
