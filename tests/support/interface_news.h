// A window's registration for news of one class of device interfaces (WM_DEVICECHANGE), made as
// the updater's window makes it for HID: header-only, so that the Windows test program built with
// MinGW-w64 and the Linux test programs share it.
#pragma once

#include "platform/win/win_api.h"

namespace testing_support {

// The class of every HID interface, as the system names it.
inline win::GUID HidInterfaceClass() {
  win::GUID hid{};
  win::HidD_GetHidGuid(&hid);
  return hid;
}

// The filter that asks for arrivals and removals of interfaces of interfaceClass.
inline win::DEV_BROADCAST_DEVICEINTERFACE_A InterfaceFilter(const win::GUID& interfaceClass) {
  win::DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = win::DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = interfaceClass;
  return filter;
}

// Registers recipient for that news; null when refused.
inline win::HDEVNOTIFY RegisterForInterfaceNews(
    win::HANDLE recipient, const win::GUID& interfaceClass,
    win::DWORD flags = win::DEVICE_NOTIFY_WINDOW_HANDLE) {
  win::DEV_BROADCAST_DEVICEINTERFACE_A filter = InterfaceFilter(interfaceClass);
  return win::RegisterDeviceNotificationA(recipient, &filter, flags);
}

}  // namespace testing_support
