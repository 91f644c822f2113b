#include "device/interface_opening.h"

#include <cstddef>
#include <cstring>
#include <utility>

OpenedInterface OpenInterfaceOfSet(win::HDEVINFO set,
                                   win::SP_DEVICE_INTERFACE_DATA& interfaceData) {
  win::DWORD size = 0;
  // Asked only for the size, the call reports failure; the size it leaves is what counts.
  win::SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, nullptr, 0, &size, nullptr);
  // A size below the record's fixed part (0 when the system could not tell one) leaves no room for
  // cbSize; such an interface is passed over like any other failing call.
  if (size < sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
    win::SetupDiDestroyDeviceInfoList(set);
    return {win::INVALID_HANDLE_VALUE, {}};
  }
  // Allocated by the system's allocator, zero-filled, so that what the system does not write
  // reads as the path's terminator.
  auto* detail =
      static_cast<win::PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(win::LocalAlloc(win::LPTR, size));
  if (detail == nullptr) {
    win::SetupDiDestroyDeviceInfoList(set);
    return {win::INVALID_HANDLE_VALUE, {}};
  }
  detail->cbSize = sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  if (!win::SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, detail, size, nullptr, nullptr)) {
    win::SetupDiDestroyDeviceInfoList(set);
    win::LocalFree(detail);
    return {win::INVALID_HANDLE_VALUE, {}};
  }
  // The path is read no further than the buffer's end, even if the system left no terminator.
  constexpr std::size_t pathOffset = offsetof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
  const char* pathStart = reinterpret_cast<const char*>(detail) + pathOffset;
  std::string path(pathStart, strnlen(pathStart, size - pathOffset));

  win::HANDLE handle =
      win::CreateFileA(path.c_str(), win::GENERIC_READ | win::GENERIC_WRITE,
                       win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, nullptr, win::OPEN_EXISTING,
                       win::FILE_FLAG_OVERLAPPED | win::FILE_ATTRIBUTE_NORMAL, nullptr);
  win::LocalFree(detail);
  win::SetupDiDestroyDeviceInfoList(set);
  if (handle == win::INVALID_HANDLE_VALUE) {
    return {win::INVALID_HANDLE_VALUE, {}};
  }
  return {handle, std::move(path)};
}
