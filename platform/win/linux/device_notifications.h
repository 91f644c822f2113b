// The windows registered for device-interface notifications, and the DEV_BROADCAST_DEVICEINTERFACE
// record each arrival or removal reaches them with.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/win/linux/udev_hotplug.h"
#include "platform/win/win_api.h"
#include "platform/win/win_system.h"

namespace linux_win {

// RegisterDeviceNotification's flag for every interface class, whatever the filter names.
inline constexpr win::DWORD kDeviceNotifyAllInterfaceClasses = 0x00000004;

// The record as Windows builds it: the fixed part, then the path and its terminator.
std::vector<std::uint8_t> DeviceInterfaceRecord(const win::GUID& classGuid,
                                                const std::string& name);

class NotificationRegistry {
 public:
  void Add(win::HDEVNOTIFY handle, win::HWND window, const win::GUID& classGuid, bool allClasses);
  bool Remove(win::HDEVNOTIFY handle);
  bool Empty() const { return registrations_.empty(); }
  std::size_t Count() const { return registrations_.size(); }
  // Posts the change to every registered window that asked for its class, in registration order.
  void Deliver(const DeviceChange& change, win::MessageSink& sink) const;

 private:
  struct Registration {
    win::HWND window = nullptr;
    win::GUID classGuid{};
    bool allClasses = false;
  };
  std::map<win::HDEVNOTIFY, Registration> registrations_;
  std::vector<win::HDEVNOTIFY> order_;
};

}  // namespace linux_win
