/*
 * Lists a device class by walking SetupAPI to its path strings, and opens such a path for
 * overlapped transfers.
 */
#include "tests/linux/linux_fixture.h"

namespace linux_test {

std::vector<std::string> LinuxWorld::InterfacePaths(const win::GUID& guid) {
  std::vector<std::string> paths;
  win::HDEVINFO set = win::SetupDiGetClassDevsA(&guid, nullptr, nullptr,
                                                win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
  EXPECT_NE(set, win::INVALID_HANDLE_VALUE);
  for (win::DWORD index = 0;; ++index) {
    win::SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    // No count is known beforehand, so a failed call ends the walk; any error but
    // ERROR_NO_MORE_ITEMS also fails the test.
    if (!win::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) {
      EXPECT_EQ(win::GetLastError(), win::ERROR_NO_MORE_ITEMS);
      break;
    }
    win::DWORD size = 0;
    // Called without a buffer just to learn the size, so its result is not checked.
    win::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
    auto* detail =
        static_cast<win::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(win::LocalAlloc(win::LPTR, size));
    // The size of the fixed structure, not of the longer allocation that also holds the path.
    detail->cbSize = sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    EXPECT_TRUE(win::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr));
    // Copies the path, so the buffer can be freed next.
    paths.emplace_back(detail->DevicePath);
    win::LocalFree(detail);
  }
  win::SetupDiDestroyDeviceInfoList(set);
  return paths;
}

win::HANDLE LinuxWorld::Open(const std::string& path) {
  // Failure gives INVALID_HANDLE_VALUE, not null; the caller closes a good handle.
  return win::CreateFileA(path.c_str(), win::GENERIC_READ | win::GENERIC_WRITE,
                          win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, nullptr, win::OPEN_EXISTING,
                          win::FILE_FLAG_OVERLAPPED | win::FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace linux_test
