/*
 * Turns libudev's announcements about hidraw nodes and whole USB devices into arrivals and
 * removals with Windows-style paths. Start opens the monitor and then scans what is already
 * present; Receive drains the monitor from then on. Both record devices through Remember in one
 * map, keyed by sysfs path, and a removal takes its path from that map. Until Start has succeeded,
 * Fd gives -1 and Receive an empty list.
 */
#include "platform/win/linux/udev_hotplug.h"

#include <cstring>
#include <optional>

#include "platform/win/linux/hidraw_enumeration.h"

namespace linux_win {

namespace {

// The usb subsystem also holds the interfaces of each device, so the devtype must tell them apart:
// "usb_device" is kept, "usb_interface" gives nothing.
std::optional<InterfaceKind> KindOf(udev_device* device) {
  const char* subsystem = udev_device_get_subsystem(device);
  if (subsystem == nullptr) {
    return std::nullopt;
  }
  if (std::strcmp(subsystem, "hidraw") == 0) {
    return InterfaceKind::Hid;
  }
  const char* devtype = udev_device_get_devtype(device);
  if (std::strcmp(subsystem, "usb") == 0 && devtype != nullptr &&
      std::strcmp(devtype, "usb_device") == 0) {
    return InterfaceKind::Usb;
  }
  return std::nullopt;
}

}  // namespace

bool HotplugMonitor::Start() {
  if (monitor_) {
    return true;
  }
  // Kept in a local until receiving is enabled: a failure on the way leaves monitor_ null, so
  // Started stays false and Start can be tried again.
  UdevMonitorPtr monitor(udev_monitor_new_from_netlink(context_, "udev"));
  if (!monitor) {
    return false;
  }
  // The filters go in before receiving is enabled, which is when libudev installs them on the
  // socket.
  udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr);
  udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "usb", "usb_device");
  if (udev_monitor_enable_receiving(monitor.get()) < 0) {
    return false;
  }
  monitor_ = std::move(monitor);
  // Listening began first, so a device plugged in meanwhile is announced rather than missed.
  for (InterfaceKind kind : {InterfaceKind::Hid, InterfaceKind::Usb}) {
    UdevEnumeratePtr scan(udev_enumerate_new(context_));
    if (!scan) {
      continue;
    }
    if (kind == InterfaceKind::Hid) {
      udev_enumerate_add_match_subsystem(scan.get(), "hidraw");
    } else {
      udev_enumerate_add_match_subsystem(scan.get(), "usb");
      udev_enumerate_add_match_property(scan.get(), "DEVTYPE", "usb_device");
    }
    udev_enumerate_scan_devices(scan.get());
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan.get())) {
      UdevDevicePtr device(udev_device_new_from_syspath(context_, udev_list_entry_get_name(entry)));
      // A device may vanish between the scan and this lookup, which then gives null and is
      // skipped.
      if (device && KindOf(device.get()) == kind) {
        Remember(device.get(), kind);
      }
    }
  }
  return true;
}

int HotplugMonitor::Fd() const {
  return monitor_ ? udev_monitor_get_fd(monitor_.get()) : -1;
}

void HotplugMonitor::Remember(udev_device* device, InterfaceKind kind) {
  const char* syspath = udev_device_get_syspath(device);
  if (syspath == nullptr) {
    return;
  }
  std::optional<DeviceInterface> described = DescribeInterface(context_, device);
  InterfacePath path;
  if (described) {
    path = described->path;
  } else {
    // Gone again before it could be looked at: the name is still worth announcing.
    const char* sysname = udev_device_get_sysname(device);
    if (sysname == nullptr) {
      return;
    }
    path.kind = kind;
    path.instance = sysname;
  }
  // Assignment rather than insertion: a device met by both the scan and the monitor keeps one
  // entry, and a reused sysfs path gets its new device's name.
  paths_[syspath] = FormatInterfacePath(path);
}

std::vector<DeviceChange> HotplugMonitor::Receive() {
  std::vector<DeviceChange> changes;
  if (!monitor_) {
    return changes;
  }
  // The monitor's socket is non-blocking: receiving stops when nothing more waits.
  while (UdevDevicePtr device{udev_monitor_receive_device(monitor_.get())}) {
    const char* action = udev_device_get_action(device.get());
    const char* syspath = udev_device_get_syspath(device.get());
    const std::optional<InterfaceKind> kind = KindOf(device.get());
    if (action == nullptr || syspath == nullptr || !kind) {
      continue;
    }
    // Other actions, such as "change" or "bind", match neither branch and leave the map alone.
    if (std::strcmp(action, "add") == 0) {
      Remember(device.get(), *kind);
      auto known = paths_.find(syspath);
      if (known != paths_.end()) {
        changes.push_back({win::DBT_DEVICEARRIVAL, *kind, known->second});
      }
    } else if (std::strcmp(action, "remove") == 0) {
      auto known = paths_.find(syspath);
      // A device that was never remembered is still reported, under the same kind and sysname form
      // that Remember falls back to.
      if (known == paths_.end()) {
        const char* sysname = udev_device_get_sysname(device.get());
        if (sysname == nullptr) {
          continue;
        }
        InterfacePath path;
        path.kind = *kind;
        path.instance = sysname;
        changes.push_back({win::DBT_DEVICEREMOVECOMPLETE, *kind, FormatInterfacePath(path)});
        continue;
      }
      // The path is copied into the change before the erase destroys the stored string.
      changes.push_back({win::DBT_DEVICEREMOVECOMPLETE, *kind, known->second});
      paths_.erase(known);
    }
  }
  return changes;
}

}  // namespace linux_win
