#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <cstdint>
#include <string>

#include "device/hid_locator.h"
#include "device/mode_request.h"
#include "device/report_channel.h"
#include "sim/hex.h"
#include "tests/device/device_world.h"

namespace {

sim::HidDeviceOptions UsbDevice(std::uint16_t vid, std::uint16_t pid) {
  sim::HidDeviceOptions o;
  o.vid = vid;
  o.pid = pid;
  o.withUsbInterface = true;
  return o;
}

TEST(ModeRequestReport, IsTheFixedFortyFiveBytes) {
  const std::array<std::uint8_t, 45> expected = {
      0x09, 0x00, 0x00, 0x29, 0x00, 0x0F, 0x64, 0x64, 0x64, 0x64, 0xFF, 0x00, 0x00, 'Q',  'L',
      'N',  'B',  ' ',  'C',  'o',  'd',  'e',  ' ',  'U',  'p',  'd',  'a',  't',  'e',  0x5A,
      0xA5, 0x3C, 0xC3, 0x96, 0x69, 0x0F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(ModeRequestReport, expected);
  EXPECT_EQ(ModeRequestReport[3], 41);  // the bytes that follow it
}

class PadSearch : public DeviceWorld {};

// The path test alone returns an interface whose path names vid_4b32&pid_7f30, in whatever case:
// its attributes (4B32/7F30) would not match the pair asked for.
TEST_F(PadSearch, PathTestAcceptsLowerCasePathWithoutAttributeQuery) {
  Plug("other", UsbDevice(0x046D, 0xC077));
  Plug("pad", UsbDevice(0x4B32, 0x7F30));
  ASSERT_NE(UsbPath("pad").find("vid_4b32&pid_7f30"), std::string::npos);
  const win::HANDLE handle = FindPadDevice(PadVid, PadPid);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(PathOf(handle), UsbPath("pad"));
  // Only the other device, before it, was asked for its attributes.
  EXPECT_EQ(calls_.Count("HidD_GetAttributes"), 1);
  EXPECT_EQ(calls_.lastClassGuid, win::GUID_DEVINTERFACE_USB_DEVICE);
  ExpectOnlyResultLeftOpen(handle);
}

// The controller in normal mode (4B32/7E21) fails the path test and is found by its attributes.
TEST_F(PadSearch, AttributeTestFindsTheControllerInNormalMode) {
  sim::ControllerOptions normal;
  normal.startInBootloader = false;
  PlugController(normal);
  const win::HANDLE handle = FindPadDevice(PadVid, PadPid);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(PathOf(handle), UsbPath("pad"));
  EXPECT_EQ(calls_.Count("HidD_GetAttributes"), 1);
  ASSERT_EQ(calls_.attributeSizes.size(), 1u);
  EXPECT_EQ(calls_.attributeSizes[0], 12u);
  ExpectOnlyResultLeftOpen(handle);
}

struct PadMissCase {
  const char* name;
  sim::HidDeviceOptions device;
  friend void PrintTo(const PadMissCase& c, std::ostream* os) { *os << c.name; }
};

class PadSearchMiss : public DeviceWorld, public ::testing::WithParamInterface<PadMissCase> {};

// A search that finds nothing tries all 127 indexes, since a failed enumeration does not end it.
TEST_P(PadSearchMiss, TriesEveryIndexAndLeavesNothingOpen) {
  Plug("dev", GetParam().device);
  EXPECT_EQ(FindPadDevice(PadVid, PadPid), nullptr);
  EXPECT_EQ(calls_.Count("SetupDiGetClassDevsA"), 127);
  EXPECT_EQ(calls_.Count("SetupDiEnumDeviceInterfaces"), 127);
  EXPECT_EQ(calls_.Count("SetupDiDestroyDeviceInfoList"), 127);
  const auto enums = calls_.Named("SetupDiEnumDeviceInterfaces");
  EXPECT_EQ(enums.front().value, 0u);
  EXPECT_EQ(enums.back().value, 126u);
  ExpectOnlyResultLeftOpen(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PadSearchMiss,
    ::testing::Values(
        // Not a USB device interface at all: nothing to enumerate.
        PadMissCase{"OnlyAHidInterface", sim::HidDeviceOptions{PadVid, PadPid, true, true, false}},
        // Vendor text matches, product text does not: the attributes decide, and they differ.
        PadMissCase{"VendorTextOnly", UsbDevice(0x4B32, 0x1234)},
        PadMissCase{"HeldByAnotherProcess",
                    sim::HidDeviceOptions{PadVid, PadPid, false, true, true}},
        PadMissCase{"AttributesUnreadable",
                    sim::HidDeviceOptions{PadVid, PadPid, true, false, true}}),
    [](const ::testing::TestParamInfo<PadMissCase>& info) { return info.param.name; });

TEST_F(PadSearch, DetailSizeZeroPassesOverTheInterface) {
  Plug("first", UsbDevice(0x4B32, 0x7F30));
  Plug("second", UsbDevice(0x4B32, 0x7F30));
  driver_.system().Faults().sizeQueryReportsZero = {0, 1};
  const win::HANDLE handle = FindPadDevice(PadVid, PadPid);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(PathOf(handle), UsbPath("second"));
  // The interface without a usable size got neither a buffer nor a detail read.
  EXPECT_EQ(calls_.Count("LocalAlloc"), 1);
  EXPECT_EQ(calls_.detailCbSizes.size(), 1u);
  ExpectOnlyResultLeftOpen(handle);
}

TEST_F(PadSearch, ModeRequestSwitchesTheControllerToItsBootloader) {
  sim::ControllerOptions normal;
  normal.startInBootloader = false;
  PlugController(normal);
  PrepareReportChannel();
  const win::HANDLE handle = FindPadDevice(PadVid, PadPid);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(SendModeRequest(handle));

  std::vector<std::string> outs;
  for (const std::string& line : driver_.TraceLines()) {
    if (line.find(" out pad ") != std::string::npos) {
      outs.push_back(line.substr(line.rfind(' ') + 1));
    }
  }
  ASSERT_EQ(outs.size(), 1u);
  EXPECT_EQ(outs[0], sim::ToHex(ModeRequestReport));
  EXPECT_EQ(driver_.ControllerStatsOf("pad").modeRequests, 1);

  win::CloseHandle(handle);
  driver_.clock().Advance(600);
  const win::HANDLE bootloader = FindHidDevice(BootloaderVid, BootloaderPid);
  EXPECT_NE(bootloader, nullptr);
  win::CloseHandle(bootloader);
}

}  // namespace
