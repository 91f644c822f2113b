// Finding HID interfaces and USB devices through libudev, their paths in Windows' form, SetupAPI's
// record rules, and opening a path onto its hidraw node.
#include <cstddef>
#include <cstring>

#include "device/hid_locator.h"
#include "device/mode_request.h"
#include "device/report_channel.h"
#include "platform/win/linux/device_paths.h"
#include "tests/linux/linux_fixture.h"

namespace linux_test {
namespace {

using Enumeration = LinuxWorld;

TEST_F(Enumeration, ListsHidInterfacesInNodeOrderWithWindowsPaths) {
  // Plugged out of order; hidraw10 must come after hidraw2, not between 1 and 2.
  bed.Plug(kNumbered);
  bed.Plug(kPad);
  bed.Plug(kOtherHid);
  bed.Plug(kBootloader);

  EXPECT_EQ(
      InterfacePaths(linux_win::kHidInterfaceGuid),
      (std::vector<std::string>{
          HidPath("vid_046d&pid_c52b", "hidraw0"), HidPath("vid_4b31&pid_9c02", "hidraw1"),
          HidPath("vid_4b32&pid_7e21", "hidraw2"), HidPath("vid_1234&pid_5678", "hidraw10")}));
  // The listing must give back the device information set and the local memory it took, or each
  // search would leave some behind.
  EXPECT_EQ(system.OpenDeviceInfoSets(), 0);
  EXPECT_EQ(system.LocalAllocations(), 0);
}

TEST_F(Enumeration, ListsUsbDevicesWithTheirIdsWhereTheModeRequestLooksForThem) {
  bed.Plug(kOtherHid);
  bed.Plug(kPad);
  const std::vector<std::string> paths = InterfacePaths(win::GUID_DEVINTERFACE_USB_DEVICE);
  ASSERT_EQ(paths, (std::vector<std::string>{
                       std::string("\\\\?\\usb#vid_046d&pid_c52b#1-0#") + kUsbGuidText,
                       std::string("\\\\?\\usb#vid_4b32&pid_7e21#1-2#") + kUsbGuidText}));
  // Characters 13-16 and 22-25 (1-based) hold the vendor and product digits.
  EXPECT_EQ(paths[1].substr(12, 4), "4b32");
  EXPECT_EQ(paths[1].substr(21, 4), "7e21");
}

// Follows one set through the order a caller has to keep: enumerate, ask for the size, set cbSize,
// fetch the path, destroy the set. Wrong calls in between must fail with the error code Windows
// uses, and must not spoil the right call that follows.
TEST_F(Enumeration, DetailRecordsFollowWindowsSizeRules) {
  bed.Plug(kBootloader);
  const win::GUID guid = linux_win::kHidInterfaceGuid;
  win::HDEVINFO set = win::SetupDiGetClassDevsA(&guid, nullptr, nullptr,
                                                win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, win::INVALID_HANDLE_VALUE);

  win::SP_DEVICE_INTERFACE_DATA data{};
  // One byte short: cbSize tells the callee which structure the caller has, so a size that does
  // not match is refused.
  data.cbSize = sizeof data - 1;
  EXPECT_EQ(Last(win::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data)),
            (Outcome{win::FALSE, win::ERROR_INVALID_USER_BUFFER}));
  data.cbSize = sizeof data;
  ASSERT_TRUE(win::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data));
  EXPECT_TRUE(data.InterfaceClassGuid == guid);

  const std::string path = HidPath("vid_4b31&pid_9c02", "hidraw1");
  // The path is stored inline behind the cbSize field and ends in a NUL, which the + 1 counts.
  // With 4 bytes before a path of 72 characters this makes 77.
  const win::DWORD needed =
      offsetof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1;
  win::DWORD size = 0;
  // Asking without a buffer fails by design but still reports the size, which is how a caller
  // learns how much to allocate.
  EXPECT_EQ(Last(win::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr)),
            (Outcome{win::FALSE, win::ERROR_INSUFFICIENT_BUFFER}));
  EXPECT_EQ(size, needed);

  std::vector<std::uint8_t> buffer(needed, 0);
  auto* detail = reinterpret_cast<win::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
  // This cbSize is the size of the fixed structure, not of the buffer, which is longer because of
  // the path. The buffer's size travels separately as an argument.
  detail->cbSize = sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A) + 1;
  EXPECT_EQ(
      Last(win::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, needed, nullptr, nullptr)),
      (Outcome{win::FALSE, win::ERROR_INVALID_USER_BUFFER}));
  detail->cbSize = sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  // One byte less than needed would cut off the terminating NUL, so the call must refuse rather
  // than shorten the path.
  EXPECT_EQ(
      Last(win::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, needed - 1, nullptr, nullptr)),
      (Outcome{win::FALSE, win::ERROR_INSUFFICIENT_BUFFER}));
  EXPECT_TRUE(win::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, needed, nullptr, nullptr));
  EXPECT_EQ(std::string(detail->DevicePath), path);

  // Index 0 was the only interface. This error is how a loop over the indexes learns that it has
  // reached the end.
  EXPECT_EQ(Last(win::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 1, &data)),
            (Outcome{win::FALSE, win::ERROR_NO_MORE_ITEMS}));
  EXPECT_TRUE(win::SetupDiDestroyDeviceInfoList(set));
  // The handle is spent after the first call; destroying it again must be reported, not carried
  // out twice.
  EXPECT_EQ(Last(win::SetupDiDestroyDeviceInfoList(set)),
            (Outcome{win::FALSE, win::ERROR_INVALID_HANDLE}));
}

TEST_F(Enumeration, ASetKeepsTheInterfacesPresentWhenItWasBuilt) {
  FakeHidDevice& pad = bed.Plug(kPad);
  const win::GUID guid = linux_win::kHidInterfaceGuid;
  win::HDEVINFO set = win::SetupDiGetClassDevsA(&guid, nullptr, nullptr,
                                                win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
  // Both changes come after the set was built and must not show in it: index 0 is still the pad,
  // and index 1 does not become the bootloader.
  bed.Unplug(pad);
  bed.Plug(kBootloader);
  win::SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  EXPECT_TRUE(win::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data));
  EXPECT_FALSE(win::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 1, &data));
  win::SetupDiDestroyDeviceInfoList(set);
  // A set built afresh sees the present state, so the pad is gone and the bootloader listed.
  EXPECT_EQ(InterfacePaths(guid),
            std::vector<std::string>{HidPath("vid_4b31&pid_9c02", "hidraw1")});
}

class OpenedAttributes : public LinuxWorld, public ::testing::WithParamInterface<DeviceTraits> {};

TEST_P(OpenedAttributes, ComeFromTheOpenNode) {
  const DeviceTraits traits = GetParam();
  // A second device with other IDs, so that attributes taken from the wrong node would not match.
  bed.Plug(kOtherHid);
  bed.Plug(traits);
  const linux_win::InterfacePath path{linux_win::InterfaceKind::Hid, traits.vendorId,
                                      traits.productId, "hidraw" + std::to_string(traits.node)};
  // The path is made from the traits instead of being listed first, so this test does not depend
  // on enumeration.
  win::HANDLE handle = Open(linux_win::FormatInterfacePath(path));
  ASSERT_NE(handle, win::INVALID_HANDLE_VALUE) << win::GetLastError();

  win::HIDD_ATTRIBUTES attributes{};
  // The caller has to fill in Size before the call, as with cbSize in the SetupAPI records.
  attributes.Size = sizeof attributes;
  ASSERT_TRUE(win::HidD_GetAttributes(handle, &attributes));
  EXPECT_EQ(attributes.VendorID, traits.vendorId);
  // 0xFFFE is -2 in a signed 16-bit field and must come back as 0xFFFE, without the sign spreading
  // into higher bits.
  EXPECT_EQ(attributes.ProductID, traits.productId);
  EXPECT_EQ(attributes.VersionNumber, traits.version);
  EXPECT_TRUE(win::CloseHandle(handle));
  // A second close must report an invalid handle and leave the count of open handles at 0.
  EXPECT_EQ(Last(win::CloseHandle(handle)), (Outcome{win::FALSE, win::ERROR_INVALID_HANDLE}));
  EXPECT_EQ(system.OpenDeviceHandles(), 0);
}

// Vendor and product IDs above 0x7FFF travel through the kernel's signed fields.
INSTANTIATE_TEST_SUITE_P(Identities, OpenedAttributes,
                         ::testing::Values(kBootloader, kPad, kNumbered,
                                           DeviceTraits{0x8086, 0xFFFE, 5, 0x9999, false}));

struct UnopenableCase {
  // Becomes the last part of the test's name, so it must be unique within the list and made of
  // letters and digits, as GoogleTest requires.
  const char* name;
  std::string path;
  win::DWORD error;
};

// GoogleTest finds this overload through the namespace of UnopenableCase and prints the path in
// messages; without it the parameter would appear as raw bytes.
void PrintTo(const UnopenableCase& c, std::ostream* out) {
  *out << c.path;
}

class Unopenable : public LinuxWorld, public ::testing::WithParamInterface<UnopenableCase> {};

TEST_P(Unopenable, PathGivesNoHandle) {
  bed.Plug(kBootloader);
  EXPECT_EQ(Open(GetParam().path), win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(win::GetLastError(), GetParam().error);
  EXPECT_EQ(system.OpenDeviceHandles(), 0);
}

// The one device plugged in is the bootloader at hidraw1, and each row misses it in another way:
// wrong IDs, wrong node, a node name with a path in it, a plain Linux path, and a HID path that
// ends in the USB class GUID.
INSTANTIATE_TEST_SUITE_P(Paths, Unopenable,
                         ::testing::Values(
                             // The node's name now belongs to a device of other IDs.
                             UnopenableCase{"OtherIds", HidPath("vid_4b32&pid_7e21", "hidraw1"),
                                            win::ERROR_FILE_NOT_FOUND},
                             UnopenableCase{"NoSuchNode", HidPath("vid_4b31&pid_9c02", "hidraw7"),
                                            win::ERROR_FILE_NOT_FOUND},
                             UnopenableCase{"NotAName", HidPath("vid_4b31&pid_9c02", "..\\hidraw1"),
                                            win::ERROR_FILE_NOT_FOUND},
                             UnopenableCase{"LinuxPath", "/dev/hidraw1", win::ERROR_FILE_NOT_FOUND},
                             UnopenableCase{"WrongClass",
                                            std::string("\\\\?\\hid#vid_4b31&pid_9c02#hidraw1#") +
                                                kUsbGuidText,
                                            win::ERROR_FILE_NOT_FOUND}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Enumeration, PathsAreComparedWithoutRegardToCase) {
  bed.Plug(kBootloader);
  // Names the same interface that the listing writes in lower case; Windows programs may change
  // the case of a path before they open it.
  win::HANDLE handle =
      Open("\\\\?\\HID#VID_4B31&PID_9C02#HIDRAW1#{4D1E55B2-F16F-11CF-88CB-001111000030}");
  ASSERT_NE(handle, win::INVALID_HANDLE_VALUE);
  win::CloseHandle(handle);
}

TEST_F(Enumeration, LocatorFindsTheBootloaderAmongOtherInterfaces) {
  bed.Plug(kOtherHid);
  bed.Plug(kPad);
  FakeHidDevice& bootloader = bed.Plug(kBootloader);
  PrepareReportChannel();

  win::HANDLE handle = FindHidDevice(BootloaderVid, BootloaderPid);
  // Both values are tested because they mean different failures: FindHidDevice returns null when
  // nothing matches, while a failed open gives INVALID_HANDLE_VALUE.
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(handle, win::INVALID_HANDLE_VALUE);
  // The handle reaches the bootloader's own node.
  const std::uint8_t report[65] = {0x00, 0xA4};
  EXPECT_TRUE(WriteReport(handle, report, sizeof report));
  ASSERT_EQ(bootloader.Writes().size(), 1u);
  // Only the handle that was returned may be open; any opened on the way for the other two
  // interfaces must be closed by now.
  EXPECT_EQ(system.OpenDeviceHandles(), 1);
  win::CloseHandle(handle);
  EXPECT_EQ(system.OpenDeviceInfoSets(), 0);
  EXPECT_EQ(system.LocalAllocations(), 0);
}

TEST_F(Enumeration, LocatorWithoutAnyHidInterfaceLeavesNothingBehind) {
  EXPECT_EQ(FindHidDevice(BootloaderVid, BootloaderPid), nullptr);
  // The second search has an interface to look at but none that matches, which takes the locator
  // through its loop and not just past an empty list.
  bed.Plug(kOtherHid);
  EXPECT_EQ(FindHidDevice(BootloaderVid, BootloaderPid), nullptr);
  EXPECT_EQ(system.OpenDeviceHandles(), 0);
  EXPECT_EQ(system.OpenDeviceInfoSets(), 0);
  EXPECT_EQ(system.LocalAllocations(), 0);
}

TEST_F(Enumeration, ModeRequestReachesTheControllerThroughItsUsbDevice) {
  bed.Plug(kOtherHid);
  FakeHidDevice& pad = bed.Plug(kPad);
  PrepareReportChannel();

  // The pad is looked up by its USB device, yet the report has to arrive at the HID node of that
  // same device, which the write recorded below confirms.
  win::HANDLE handle = FindPadDevice(PadVid, PadPid);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(SendModeRequest(handle));
  const std::vector<Bytes> writes = pad.Writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], Bytes(ModeRequestReport.begin(), ModeRequestReport.end()));
  win::CloseHandle(handle);
  EXPECT_EQ(system.OpenDeviceHandles(), 0);
}

TEST_F(Enumeration, PathsReadBackToWhatTheyName) {
  // A USB instance behind nested hubs: bus 3, port 1, then ports 4 and 2. The dots and the hyphen
  // must survive formatting and parsing unchanged.
  const linux_win::InterfacePath usb{linux_win::InterfaceKind::Usb, 0x4B32, 0x7F30, "3-1.4.2"};
  const auto parsed = linux_win::ParseInterfacePath(linux_win::FormatInterfacePath(usb));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->kind, usb.kind);
  EXPECT_EQ(parsed->vendorId, usb.vendorId);
  EXPECT_EQ(parsed->productId, usb.productId);
  EXPECT_EQ(parsed->instance, usb.instance);
  // An instance is a single device name, so one with a slash in it is no interface path.
  EXPECT_FALSE(linux_win::ParseInterfacePath("\\\\?\\usb#vid_4b32&pid_7f30#../x#" +
                                             std::string(kUsbGuidText)));
  // The vendor ID has three digits here, where the form asks for exactly four.
  EXPECT_FALSE(linux_win::ParseInterfacePath("\\\\?\\hid#vid_4b3&pid_7f30#hidraw1#" +
                                             std::string(kHidGuidText)));
}

}  // namespace
}  // namespace linux_test
