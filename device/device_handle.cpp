#include "device/device_handle.h"

win::HANDLE DeviceHandle = nullptr;
std::string DevicePath;

void CloseDeviceHandle(win::HANDLE h) {
  // None and INVALID_HANDLE_VALUE both mean that nothing is open; neither is given to the system.
  if (h == nullptr || h == win::INVALID_HANDLE_VALUE) {
    return;
  }
  win::CloseHandle(h);
}
