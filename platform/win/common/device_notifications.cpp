// RegisterDeviceNotificationA in the worlds that are not Windows: the windows registered for
// device-interface arrivals and removals, and the DEV_BROADCAST_DEVICEINTERFACE_A record each one
// receives.
#include <cstddef>
#include <cstring>

#include "platform/win/common/hosted_system.h"

namespace win_common {

namespace {

constexpr win::DWORD kDeviceNotifyAllInterfaceClasses = 0x00000004;
constexpr std::size_t kRecordFixedPart = offsetof(win::DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);

// The record as Windows builds it: the fixed part, then the path and its terminator.
std::vector<std::uint8_t> DeviceInterfaceRecord(const win::GUID& classGuid,
                                                const std::string& path) {
  std::vector<std::uint8_t> bytes(kRecordFixedPart + path.size() + 1, 0);
  win::DEV_BROADCAST_DEVICEINTERFACE_A header{};
  header.dbcc_size = static_cast<win::DWORD>(bytes.size());
  header.dbcc_devicetype = win::DBT_DEVTYP_DEVICEINTERFACE;
  header.dbcc_classguid = classGuid;
  std::memcpy(bytes.data(), &header, kRecordFixedPart);
  std::memcpy(bytes.data() + kRecordFixedPart, path.c_str(), path.size() + 1);
  return bytes;
}

}  // namespace

win::HDEVNOTIFY HostedSystem::RegisterDeviceNotificationA(win::HANDLE hRecipient,
                                                          win::LPVOID NotificationFilter,
                                                          win::DWORD Flags) {
  CatchUp();
  // Windows only: a service's handle (DEVICE_NOTIFY_SERVICE_HANDLE) and any other flag but the
  // one for every interface class are refused, as is a window that is not there.
  if (hRecipient == nullptr || NotificationFilter == nullptr ||
      (Flags & ~kDeviceNotifyAllInterfaceClasses) != win::DEVICE_NOTIFY_WINDOW_HANDLE) {
    Fail(win::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Read the header first: the filter may be a shorter record of another device type.
  win::DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  std::memcpy(&filter, NotificationFilter, sizeof(win::DEV_BROADCAST_HDR));
  if (filter.dbcc_devicetype != win::DBT_DEVTYP_DEVICEINTERFACE ||
      filter.dbcc_size < kRecordFixedPart) {
    Fail(win::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::memcpy(&filter, NotificationFilter, kRecordFixedPart);
  if (!WatchDevices()) {
    Fail(win::ERROR_GEN_FAILURE);
    return nullptr;
  }
  const std::uintptr_t key = handles_.Next();
  registrations_.emplace(key,
                         Registration{static_cast<win::HWND>(hRecipient), filter.dbcc_classguid,
                                      (Flags & kDeviceNotifyAllInterfaceClasses) != 0});
  last_error_ = win::ERROR_SUCCESS;
  return HandleOf(key);
}

win::BOOL HostedSystem::UnregisterDeviceNotification(win::HDEVNOTIFY Handle) {
  CatchUp();
  if (registrations_.erase(KeyOf(Handle)) == 0) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  return win::TRUE;
}

void HostedSystem::NotifyDeviceChange(const win::GUID& classGuid, const std::string& path,
                                      win::WPARAM event) {
  win::MessageSink* sink = win::CurrentMessageSink();
  if (sink == nullptr) {
    return;
  }
  const std::vector<std::uint8_t> record = DeviceInterfaceRecord(classGuid, path);
  for (const auto& [key, registration] : registrations_) {
    if (registration.allClasses || registration.classGuid == classGuid) {
      sink->PostMessageBytes(registration.window, win::WM_DEVICECHANGE, event, record.data(),
                             record.size());
    }
  }
}

}  // namespace win_common
