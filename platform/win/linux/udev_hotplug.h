// Hot-plug from a libudev monitor on the "udev" source: udev announces a device only after its
// rules ran, so the node's permissions (the uaccess tag) are in place before the tool opens it;
// the kernel's own announcement comes before that and an open could fail for want of access.
#pragma once

#include <libudev.h>

#include <map>
#include <string>
#include <vector>

#include "platform/win/linux/device_paths.h"
#include "platform/win/linux/udev_handles.h"
#include "platform/win/win_api.h"

namespace linux_win {

struct DeviceChange {
  win::WPARAM event = 0;  // DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE
  InterfaceKind kind = InterfaceKind::Hid;
  std::string path;  // the interface path in Windows' form
};

class HotplugMonitor {
 public:
  explicit HotplugMonitor(udev* context) : context_(context) {}

  // Starts listening; false when libudev cannot give a monitor.
  bool Start();
  bool Started() const { return monitor_ != nullptr; }
  // Readable when announcements wait; -1 before Start.
  int Fd() const;
  // The arrivals and removals announced since the last call, oldest first.
  std::vector<DeviceChange> Receive();

 private:
  // A removed device's parents have left sysfs by the time its removal is announced, so the
  // paths of present interfaces are remembered from their arrival (or from the start).
  void Remember(udev_device* device, InterfaceKind kind);

  udev* context_;
  UdevMonitorPtr monitor_;
  std::map<std::string, std::string> paths_;  // sysfs path -> interface path
};

}  // namespace linux_win
