// What the Linux device system takes from sysfs: identities that do not read as 16-bit IDs, node
// names that are not "hidrawN" and attributes padded with white space, each beside a device that
// reads as it should. A device whose identity cannot be read exactly is passed over.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win/linux/device_paths.h"
#include "platform/win/linux/linux_system.h"
#include "platform/win/win_api.h"
#include "platform/win/win_system.h"

// umockdev's header comes last, and glib's TRUE and FALSE go again: win::TRUE and win::FALSE
// must keep their meaning.
#include <umockdev.h>
#undef TRUE
#undef FALSE

namespace linux_test {
namespace {

struct OddDevice {
  const char* name;
  // The USB device's attributes, as sysfs holds them.
  std::string idVendor = "4b32";
  std::string idProduct = "7e21";
  std::string bcdDevice = "0110";
  // The HID device's property and the hidraw node's name.
  std::string hidId = "0003:00004B32:00007E21";
  std::string node = "hidraw2";
  // What the lists show of it: the path's middle part, or nothing.
  std::optional<std::string> listedHid = std::nullopt;
  std::optional<std::string> listedUsb = std::nullopt;
};

void PrintTo(const OddDevice& device, std::ostream* out) {
  *out << device.name;
}

std::string Take(gchar* text) {
  std::string copy = text == nullptr ? "" : text;
  g_free(text);
  return copy;
}

class SysfsReading : public ::testing::TestWithParam<OddDevice> {
 protected:
  SysfsReading() { win::InstallSystem(&system_); }
  ~SysfsReading() override {
    win::InstallSystem(nullptr);
    g_object_unref(bed_);
  }

  // A USB device (name "1-N") with one HID interface whose hidraw node is node.
  void Plug(const std::string& usbName, const OddDevice& d) {
    const std::string usb = Take(umockdev_testbed_add_device(
        bed_, "usb", usbName.c_str(), nullptr, "idVendor", d.idVendor.c_str(), "idProduct",
        d.idProduct.c_str(), "bcdDevice", d.bcdDevice.c_str(), nullptr, "DEVTYPE", "usb_device",
        nullptr));
    const std::string interface =
        Take(umockdev_testbed_add_device(bed_, "usb", (usbName + ":1.0").c_str(), usb.c_str(),
                                         nullptr, "DEVTYPE", "usb_interface", nullptr));
    const std::string hid = Take(
        umockdev_testbed_add_device(bed_, "hid", ("0003:" + usbName).c_str(), interface.c_str(),
                                    nullptr, "HID_ID", d.hidId.c_str(), nullptr));
    const std::string description = "P: " + hid.substr(4) + "/hidraw/" + d.node + "\nN: " + d.node +
                                    "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/" + d.node + "\n";
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(bed_, description.c_str(), &error))
        << (error != nullptr ? error->message : "");
  }

  // The interface paths of a class, by index, as SetupAPI lists them now.
  std::vector<std::string> Paths(const win::GUID& guid) {
    std::vector<std::string> paths;
    win::HDEVINFO set = win::SetupDiGetClassDevsA(&guid, nullptr, nullptr,
                                                  win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
    EXPECT_NE(set, win::INVALID_HANDLE_VALUE);
    for (win::DWORD index = 0;; ++index) {
      win::SP_DEVICE_INTERFACE_DATA data{};
      data.cbSize = sizeof data;
      if (!win::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) {
        break;
      }
      std::vector<char> buffer(1024, 0);
      auto* detail = reinterpret_cast<win::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
      detail->cbSize = sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
      EXPECT_TRUE(win::SetupDiGetDeviceInterfaceDetailA(
          set, &data, detail, static_cast<win::DWORD>(buffer.size()), nullptr, nullptr));
      paths.emplace_back(detail->DevicePath);
    }
    win::SetupDiDestroyDeviceInfoList(set);
    return paths;
  }

  UMockdevTestbed* bed_ = umockdev_testbed_new();  // first: the system sees the bed from its start
  linux_win::LinuxSystem system_;
};

const std::string HidGuid = "{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::string UsbGuid = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

TEST_P(SysfsReading, PassesOverWhatDoesNotReadExactly) {
  OddDevice bootloader{"bootloader"};
  bootloader.idVendor = "4b31";
  bootloader.idProduct = "9c02";
  bootloader.hidId = "0003:00004B31:00009C02";
  bootloader.node = "hidraw1";
  Plug("1-1", bootloader);
  Plug("1-2", GetParam());

  std::vector<std::string> hid = {"\\\\?\\hid#vid_4b31&pid_9c02#hidraw1#" + HidGuid};
  if (GetParam().listedHid) {
    hid.push_back("\\\\?\\hid#" + *GetParam().listedHid + "#" + HidGuid);
  }
  std::vector<std::string> usb = {"\\\\?\\usb#vid_4b31&pid_9c02#1-1#" + UsbGuid};
  if (GetParam().listedUsb) {
    usb.push_back("\\\\?\\usb#" + *GetParam().listedUsb + "#" + UsbGuid);
  }
  EXPECT_EQ(Paths(linux_win::kHidInterfaceGuid), hid);
  EXPECT_EQ(Paths(win::GUID_DEVINTERFACE_USB_DEVICE), usb);
}

OddDevice Odd(const char* name, std::optional<std::string> hid, std::optional<std::string> usb) {
  OddDevice d{name};
  d.listedHid = std::move(hid);
  d.listedUsb = std::move(usb);
  return d;
}

std::vector<OddDevice> OddDevices() {
  const std::string hid = "vid_4b32&pid_7e21#hidraw2";
  const std::string usb = "vid_4b32&pid_7e21#1-2";
  std::vector<OddDevice> all;
  all.push_back(Odd("AsItShouldBe", hid, usb));
  // Cut to 16 bits, 0x14B32 would pass for the controller's 4B32.
  all.push_back(Odd("HidVendorWiderThan16Bits", std::nullopt, usb));
  all.back().hidId = "0003:00014B32:00007E21";
  all.push_back(Odd("HidProductWiderThan16Bits", std::nullopt, usb));
  all.back().hidId = "0003:00004B32:00017E21";
  all.push_back(Odd("HidIdWithoutProduct", std::nullopt, usb));
  all.back().hidId = "0003:00004B32";
  all.push_back(Odd("HidIdNotHex", std::nullopt, usb));
  all.back().hidId = "0003:00004B3G:00007E21";
  all.push_back(Odd("UsbVendorWiderThan16Bits", hid, std::nullopt));
  all.back().idVendor = "14b32";
  all.push_back(Odd("UsbProductNotHex", hid, std::nullopt));
  all.back().idProduct = "7e21x";
  all.push_back(Odd("UsbProductEmpty", hid, std::nullopt));
  all.back().idProduct = "\n";
  // The version is read for both the node and the USB device.
  all.push_back(Odd("VersionWiderThan16Bits", std::nullopt, std::nullopt));
  all.back().bcdDevice = "10110";
  all.push_back(Odd("AttributesInWhiteSpace", hid, usb));
  all.back().idVendor = "\t4b32 \r\n";
  all.back().idProduct = " 7e21\v\f\n";
  all.back().bcdDevice = "0110\t\n";
  all.push_back(Odd("NodeNotNamedHidraw", std::nullopt, usb));
  all.back().node = "raw2";
  all.push_back(Odd("NodeNumberNotANumber", std::nullopt, usb));
  all.back().node = "hidrawx";
  return all;
}

INSTANTIATE_TEST_SUITE_P(Devices, SysfsReading, ::testing::ValuesIn(OddDevices()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace linux_test
