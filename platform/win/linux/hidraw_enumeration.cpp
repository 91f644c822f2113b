#include "platform/win/linux/hidraw_enumeration.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/win/linux/udev_handles.h"

namespace linux_win {

namespace {

std::optional<std::uint32_t> ParseHex(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

std::uint16_t HexAttribute(udev_device* device, const char* name) {
  const char* text = udev_device_get_sysattr_value(device, name);
  if (text == nullptr) {
    return 0;
  }
  std::string_view view(text);
  while (!view.empty() && (view.back() == '\n' || view.back() == ' ')) {
    view.remove_suffix(1);
  }
  return static_cast<std::uint16_t>(ParseHex(view).value_or(0));
}

// "hidraw12" sorts after "hidraw9".
unsigned long NodeNumber(const std::string& name) {
  return std::strtoul(name.c_str() + std::strlen("hidraw"), nullptr, 10);
}

std::optional<DeviceInterface> DescribeHidraw(udev_device* raw) {
  const char* devnode = udev_device_get_devnode(raw);
  const char* sysname = udev_device_get_sysname(raw);
  if (devnode == nullptr || sysname == nullptr) {
    return std::nullopt;
  }
  DeviceInterface result;
  result.path.kind = InterfaceKind::Hid;
  result.path.instance = sysname;
  result.devnode = devnode;
  // HID_ID is "bus:vendor:product", each in hex ("0003:00004B31:00009C02"); it names the HID
  // device whatever the bus, where a USB parent would only exist for USB devices.
  udev_device* hid = udev_device_get_parent_with_subsystem_devtype(raw, "hid", nullptr);
  if (hid == nullptr) {
    return std::nullopt;
  }
  if (const char* id = udev_device_get_property_value(hid, "HID_ID")) {
    std::string_view text(id);
    const std::size_t first = text.find(':');
    const std::size_t second = text.find(':', first + 1);
    if (first != std::string_view::npos && second != std::string_view::npos) {
      result.path.vendorId = static_cast<std::uint16_t>(
          ParseHex(text.substr(first + 1, second - first - 1)).value_or(0));
      result.path.productId =
          static_cast<std::uint16_t>(ParseHex(text.substr(second + 1)).value_or(0));
    }
  }
  if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(raw, "usb", "usb_device")) {
    result.versionNumber = HexAttribute(usb, "bcdDevice");
  }
  return result;
}

std::vector<DeviceInterface> EnumerateHidraw(udev* context, udev_device* below) {
  std::vector<DeviceInterface> found;
  UdevEnumeratePtr scan(udev_enumerate_new(context));
  if (!scan) {
    return found;
  }
  udev_enumerate_add_match_subsystem(scan.get(), "hidraw");
  if (below != nullptr) {
    udev_enumerate_add_match_parent(scan.get(), below);
  }
  udev_enumerate_scan_devices(scan.get());
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan.get())) {
    UdevDevicePtr raw(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
    if (!raw) {
      continue;
    }
    if (auto described = DescribeHidraw(raw.get())) {
      found.push_back(std::move(*described));
    }
  }
  std::sort(found.begin(), found.end(), [](const DeviceInterface& a, const DeviceInterface& b) {
    return NodeNumber(a.path.instance) < NodeNumber(b.path.instance);
  });
  return found;
}

std::optional<DeviceInterface> DescribeUsb(udev* context, udev_device* usb) {
  const char* sysname = udev_device_get_sysname(usb);
  if (sysname == nullptr) {
    return std::nullopt;
  }
  DeviceInterface result;
  result.path.kind = InterfaceKind::Usb;
  result.path.instance = sysname;
  result.path.vendorId = HexAttribute(usb, "idVendor");
  result.path.productId = HexAttribute(usb, "idProduct");
  result.versionNumber = HexAttribute(usb, "bcdDevice");
  // Opening a USB device interface reaches the device's first HID interface: the only way this
  // tool talks to a USB device. One without any gets no node, and opening it fails.
  const std::vector<DeviceInterface> nodes = EnumerateHidraw(context, usb);
  if (!nodes.empty()) {
    result.devnode = nodes.front().devnode;
  }
  return result;
}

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
