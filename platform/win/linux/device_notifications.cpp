/*
 * Turns a device change into one byte record and posts it to the windows whose registration
 * matches its class. The map holds what each handle asked for and the vector holds the order of
 * registration; both must change together, since delivery walks the vector and looks each handle
 * up in the map.
 */
#include "platform/win/linux/device_notifications.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace linux_win {

std::vector<std::uint8_t> DeviceInterfaceRecord(const win::GUID& classGuid,
                                                const std::string& name) {
  // Counting from the offset of the name, not sizeof, leaves out the struct's own name array and
  // padding: a ten-character name takes fixed + 11 bytes.
  constexpr std::size_t fixed = offsetof(win::DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
  std::vector<std::uint8_t> bytes(fixed + name.size() + 1, 0);
  win::DEV_BROADCAST_DEVICEINTERFACE_A header{};
  header.dbcc_size = static_cast<win::DWORD>(bytes.size());
  header.dbcc_devicetype = win::DBT_DEVTYP_DEVICEINTERFACE;
  header.dbcc_reserved = 0;
  header.dbcc_classguid = classGuid;
  std::memcpy(bytes.data(), &header, fixed);
  std::memcpy(bytes.data() + fixed, name.c_str(), name.size() + 1);
  return bytes;
}

void NotificationRegistry::Add(win::HDEVNOTIFY handle, win::HWND window, const win::GUID& classGuid,
                               bool allClasses) {
  // The handle must not be registered already, as each call adds a place in order_.
  registrations_[handle] = Registration{window, classGuid, allClasses};
  order_.push_back(handle);
}

bool NotificationRegistry::Remove(win::HDEVNOTIFY handle) {
  if (registrations_.erase(handle) == 0) {
    return false;
  }
  order_.erase(std::remove(order_.begin(), order_.end(), handle), order_.end());
  return true;
}

void NotificationRegistry::Deliver(const DeviceChange& change, win::MessageSink& sink) const {
  const win::GUID& classGuid = ClassGuidOf(change.kind);
  const std::vector<std::uint8_t> record = DeviceInterfaceRecord(classGuid, change.path);
  for (win::HDEVNOTIFY handle : order_) {
    const Registration& registration = registrations_.at(handle);
    if (registration.allClasses || registration.classGuid == classGuid) {
      // The record lives only until Deliver returns, so the sink must not keep the pointer.
      sink.PostMessageBytes(registration.window, win::WM_DEVICECHANGE, change.event, record.data(),
                            record.size());
    }
  }
}

}  // namespace linux_win
