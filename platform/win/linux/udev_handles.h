// Owning handles for libudev's reference-counted objects.
#pragma once

#include <libudev.h>

#include <memory>

namespace linux_win {

// One deleter serves five handle types: unique_ptr picks the overload by pointer type and does not
// call it for null. Each call drops one reference, so a handle must take over a reference its
// maker owns, never a borrowed pointer.
struct UdevUnref {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
  void operator()(udev_queue* q) const { udev_queue_unref(q); }
};

using UdevPtr = std::unique_ptr<udev, UdevUnref>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevUnref>;
using UdevEnumeratePtr = std::unique_ptr<udev_enumerate, UdevUnref>;
using UdevMonitorPtr = std::unique_ptr<udev_monitor, UdevUnref>;
using UdevQueuePtr = std::unique_ptr<udev_queue, UdevUnref>;

}  // namespace linux_win
