/*
 * Turns libudev's view of sysfs into DeviceInterface records. EnumerateInterfaces scans a whole
 * subsystem, while ResolveInterface looks up one device by name and hands it to DescribeInterface,
 * which picks the hidraw or the USB description. The two kinds meet in DescribeUsb, which runs a
 * hidraw scan limited to the USB device to find the node that opens it. A device that cannot be
 * described drops out of a list without ending the scan, and a scan that cannot be created gives
 * an empty list.
 */
#include "platform/win/linux/hidraw_enumeration.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "platform/win/linux/udev_handles.h"

namespace linux_win {

namespace {

// sysfs is read as the kernel and udev left it, which is not always as documented: every text is
// checked, and a device whose identity does not read as it must is passed over, not guessed at.

// A 16-bit USB ID written in hex; nothing for any other text, a wider number included (cutting
// "14b31" to 4b31 would give a device an identity it does not have).
std::optional<std::uint16_t> ParseId16(std::string_view text) {
  // Leading zeros do no harm: "00004B31" reads as 0x4B31. Comparing end with the end of the text
  // refuses trailing characters, so "0x12" fails at the x, and a number too big for 32 bits comes
  // back as an error.
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::string_view TrimWhiteSpace(std::string_view text) {
  constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) {
    return {};
  }
  // For " 4b31\n" first is 1 and the last kept character is at 4, which gives a length of 4. The
  // search for the last one cannot fail here, since first was found.
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

// Keeps a missing attribute apart from an unreadable one: a missing bcdDevice becomes version 0,
// an unreadable one rules the device out.
struct IdAttribute {
  bool present = false;
  std::optional<std::uint16_t> value;  // nothing when present but not a 16-bit ID
};

IdAttribute ReadIdAttribute(udev_device* device, const char* name) {
  const char* text = udev_device_get_sysattr_value(device, name);
  if (text == nullptr) {
    return {};
  }
  // ParseId16 takes no surrounding white space, so it has to go first.
  return {true, ParseId16(TrimWhiteSpace(text))};
}

// The number of a node named "hidrawN"; nothing for any other name.
std::optional<unsigned long> NodeNumber(std::string_view name) {
  constexpr std::string_view kPrefix = "hidraw";
  // The bare prefix is refused too, as it has no number to sort by.
  if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) {
    return std::nullopt;
  }
  const std::string_view digits = name.substr(kPrefix.size());
  unsigned long number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return number;
}

// HID_ID is "bus:vendor:product", each in hex ("0003:00004B31:00009C02").
bool ParseHidId(std::string_view text, std::uint16_t& vendor, std::uint16_t& product) {
  text = TrimWhiteSpace(text);
  const std::size_t first = text.find(':');
  if (first == std::string_view::npos) {
    return false;
  }
  const std::size_t second = text.find(':', first + 1);
  if (second == std::string_view::npos) {
    return false;
  }
  // In "0003:00004B31:00009C02" the colons are at 4 and 13, so the vendor is the 8 characters from
  // 5. A third colon would land in the product text and make it unreadable. The bus field is not
  // checked, and the outputs are written only once both IDs have been read.
  const auto v = ParseId16(text.substr(first + 1, second - first - 1));
  const auto p = ParseId16(text.substr(second + 1));
  if (!v || !p) {
    return false;
  }
  vendor = *v;
  product = *p;
  return true;
}

// Carries the node's number next to the interface so that EnumerateHidraw can sort without parsing
// the name again.
struct HidrawNode {
  DeviceInterface interface;
  unsigned long number = 0;
};

std::optional<HidrawNode> DescribeHidrawNode(udev_device* raw) {
  const char* devnode = udev_device_get_devnode(raw);
  const char* sysname = udev_device_get_sysname(raw);
  if (devnode == nullptr || sysname == nullptr) {
    return std::nullopt;
  }
  const std::optional<unsigned long> number = NodeNumber(sysname);
  if (!number) {
    return std::nullopt;
  }
  HidrawNode node;
  node.number = *number;
  DeviceInterface& result = node.interface;
  result.path.kind = InterfaceKind::Hid;
  result.path.instance = sysname;
  result.devnode = devnode;
  // HID_ID names the HID device whatever the bus, where a USB parent would only exist for USB
  // devices.
  udev_device* hid = udev_device_get_parent_with_subsystem_devtype(raw, "hid", nullptr);
  if (hid == nullptr) {
    return std::nullopt;
  }
  const char* id = udev_device_get_property_value(hid, "HID_ID");
  if (id == nullptr || !ParseHidId(id, result.path.vendorId, result.path.productId)) {
    return std::nullopt;
  }
  // A parent found this way belongs to raw and lives as long as it does, so it must not be
  // released here or put in a UdevDevicePtr. Having no USB parent is no failure: the version stays
  // 0 and the port empty.
  if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(raw, "usb", "usb_device")) {
    const IdAttribute version = ReadIdAttribute(usb, "bcdDevice");
    if (version.present && !version.value) {
      return std::nullopt;
    }
    result.versionNumber = version.value.value_or(0);
    if (const char* port = udev_device_get_sysname(usb)) {
      result.port = port;
    }
  }
  return node;
}

std::optional<DeviceInterface> DescribeHidraw(udev_device* raw) {
  std::optional<HidrawNode> node = DescribeHidrawNode(raw);
  if (!node) {
    return std::nullopt;
  }
  return std::move(node->interface);
}

std::vector<DeviceInterface> EnumerateHidraw(udev* context, udev_device* below) {
  std::vector<DeviceInterface> found;
  UdevEnumeratePtr scan(udev_enumerate_new(context));
  if (!scan) {
    return found;
  }
  udev_enumerate_add_match_subsystem(scan.get(), "hidraw");
  if (below != nullptr) {
    // Limits the scan to below and the devices under it; with null every hidraw node is listed.
    udev_enumerate_add_match_parent(scan.get(), below);
  }
  udev_enumerate_scan_devices(scan.get());
  std::vector<HidrawNode> nodes;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan.get())) {
    UdevDevicePtr raw(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
    // A device can be unplugged between the scan and this lookup; it is skipped and the others are
    // still listed.
    if (!raw) {
      continue;
    }
    if (auto described = DescribeHidrawNode(raw.get())) {
      nodes.push_back(std::move(*described));
    }
  }
  // "hidraw12" sorts after "hidraw9".
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const HidrawNode& a, const HidrawNode& b) { return a.number < b.number; });
  for (HidrawNode& node : nodes) {
    found.push_back(std::move(node.interface));
  }
  return found;
}

std::optional<DeviceInterface> DescribeUsb(udev* context, udev_device* usb) {
  const char* sysname = udev_device_get_sysname(usb);
  if (sysname == nullptr) {
    return std::nullopt;
  }
  const IdAttribute vendor = ReadIdAttribute(usb, "idVendor");
  const IdAttribute product = ReadIdAttribute(usb, "idProduct");
  const IdAttribute version = ReadIdAttribute(usb, "bcdDevice");
  // The two IDs must be there and readable, whereas the version may be missing but not malformed.
  if (!vendor.value || !product.value || (version.present && !version.value)) {
    return std::nullopt;
  }
  DeviceInterface result;
  result.path.kind = InterfaceKind::Usb;
  result.path.instance = sysname;
  result.port = sysname;
  result.path.vendorId = *vendor.value;
  result.path.productId = *product.value;
  result.versionNumber = version.value.value_or(0);
  // Opening a USB device interface reaches the device's first HID interface: the only way this
  // tool talks to a USB device. One without any gets no node, and opening it fails.
  const std::vector<DeviceInterface> nodes = EnumerateHidraw(context, usb);
  // The list is sorted by number, so the front is the lowest-numbered node, hidraw9 before
  // hidraw12.
  if (!nodes.empty()) {
    result.devnode = nodes.front().devnode;
  }
  return result;
}

// The usb subsystem also holds the interfaces of each device, with a devtype of their own, so both
// names are compared. Either can be null.
bool IsUsbDevice(udev_device* device) {
  const char* subsystem = udev_device_get_subsystem(device);
  const char* devtype = udev_device_get_devtype(device);
  return subsystem != nullptr && devtype != nullptr && std::strcmp(subsystem, "usb") == 0 &&
         std::strcmp(devtype, "usb_device") == 0;
}

}  // namespace

std::vector<DeviceInterface> EnumerateInterfaces(udev* context, InterfaceKind kind) {
  if (kind == InterfaceKind::Hid) {
    return EnumerateHidraw(context, nullptr);
  }
  std::vector<DeviceInterface> found;
  UdevEnumeratePtr scan(udev_enumerate_new(context));
  if (!scan) {
    return found;
  }
  udev_enumerate_add_match_subsystem(scan.get(), "usb");
  udev_enumerate_add_match_property(scan.get(), "DEVTYPE", "usb_device");
  udev_enumerate_scan_devices(scan.get());
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan.get())) {
    UdevDevicePtr usb(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
    if (!usb || !IsUsbDevice(usb.get())) {
      continue;
    }
    if (auto described = DescribeUsb(context, usb.get())) {
      found.push_back(std::move(*described));
    }
  }
  // This is text order, not numeric: "1-10" comes before "1-2". It only has to be the same on each
  // call, whatever order the scan gave.
  std::sort(found.begin(), found.end(), [](const DeviceInterface& a, const DeviceInterface& b) {
    return a.path.instance < b.path.instance;
  });
  return found;
}

std::optional<DeviceInterface> ResolveInterface(udev* context, const InterfacePath& path) {
  const char* subsystem = path.kind == InterfaceKind::Hid ? "hidraw" : "usb";
  UdevDevicePtr device(
      udev_device_new_from_subsystem_sysname(context, subsystem, path.instance.c_str()));
  if (!device) {
    return std::nullopt;
  }
  // Everything returned is read afresh from sysfs; the path only supplies the name to look up and
  // the IDs to compare. A usb name that belongs to an interface, such as "1-1.4:1.0", is found by
  // the lookup but turned down here by IsUsbDevice.
  std::optional<DeviceInterface> present = DescribeInterface(context, device.get());
  if (!present || present->path.vendorId != path.vendorId ||
      present->path.productId != path.productId) {
    return std::nullopt;
  }
  return present;
}

std::optional<DeviceInterface> DescribeInterface(udev* context, udev_device* device) {
  const char* subsystem = udev_device_get_subsystem(device);
  if (subsystem == nullptr) {
    return std::nullopt;
  }
  if (std::strcmp(subsystem, "hidraw") == 0) {
    return DescribeHidraw(device);
  }
  if (IsUsbDevice(device)) {
    return DescribeUsb(context, device);
  }
  return std::nullopt;
}

}  // namespace linux_win
