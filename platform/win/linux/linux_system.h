// The Windows API subset on Linux: HID interfaces are hidraw nodes found through libudev, under
// paths of Windows' form; transfers are Windows' overlapped I/O over non-blocking descriptors;
// hot-plug comes from a udev monitor and reaches the registered windows as WM_DEVICECHANGE; the
// clock is the real monotonic one. Used on the window's thread only (an event may be set from any
// thread).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/win/common/share_modes.h"
#include "platform/win/linux/device_notifications.h"
#include "platform/win/linux/event_object.h"
#include "platform/win/linux/hidraw_enumeration.h"
#include "platform/win/linux/overlapped_io.h"
#include "platform/win/linux/udev_handles.h"
#include "platform/win/linux/udev_hotplug.h"
#include "platform/win/win_system.h"

namespace linux_win {

class LinuxSystem : public win::System, private EventSignals {
 public:
  // tickBias is added to the tick count (tests start it just below the 32-bit wrap).
  explicit LinuxSystem(win::DWORD tickBias = 0);
  ~LinuxSystem() override;
  LinuxSystem(const LinuxSystem&) = delete;
  LinuxSystem& operator=(const LinuxSystem&) = delete;

  // How often an idle message loop looks for hot-plug announcements.
  static constexpr win::DWORD kHotplugPollMs = 50;

  // --- the account a test reads ---
  int OpenDeviceHandles() const;
  int OpenEventHandles() const;
  int OpenDeviceInfoSets() const;
  int LocalAllocations() const { return static_cast<int>(allocations_.size()); }
  int NotificationRegistrations() const { return static_cast<int>(registrations_.Count()); }

  // A device node that is present but refused this user (EACCES or EPERM: no udev rule gave the
  // user access). The system only sees an interface it cannot open; the program hears which one,
  // by the IDs sysfs gives its path, each time an open is refused.
  using RefusedOpenListener =
      std::function<void(const InterfacePath& path, const std::string& devnode)>;
  void OnRefusedOpen(RefusedOpenListener listener) { refused_open_ = std::move(listener); }

  // --- win::System ---
  win::HANDLE CreateFileA(win::LPCSTR lpFileName, win::DWORD dwDesiredAccess,
                          win::DWORD dwShareMode, win::LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                          win::DWORD dwCreationDisposition, win::DWORD dwFlagsAndAttributes,
                          win::HANDLE hTemplateFile) override;
  win::BOOL ReadFile(win::HANDLE hFile, win::LPVOID lpBuffer, win::DWORD nNumberOfBytesToRead,
                     win::LPDWORD lpNumberOfBytesRead, win::LPOVERLAPPED lpOverlapped) override;
  win::BOOL WriteFile(win::HANDLE hFile, win::LPCVOID lpBuffer, win::DWORD nNumberOfBytesToWrite,
                      win::LPDWORD lpNumberOfBytesWritten, win::LPOVERLAPPED lpOverlapped) override;
  win::BOOL GetOverlappedResult(win::HANDLE hFile, win::LPOVERLAPPED lpOverlapped,
                                win::LPDWORD lpNumberOfBytesTransferred, win::BOOL bWait) override;
  win::BOOL CancelIoEx(win::HANDLE hFile, win::LPOVERLAPPED lpOverlapped) override;
  win::BOOL CloseHandle(win::HANDLE hObject) override;

  win::HANDLE CreateEventA(win::LPSECURITY_ATTRIBUTES lpEventAttributes, win::BOOL bManualReset,
                           win::BOOL bInitialState, win::LPCSTR lpName) override;
  win::BOOL ResetEvent(win::HANDLE hEvent) override;
  win::BOOL SetEvent(win::HANDLE hEvent) override;
  win::DWORD WaitForSingleObject(win::HANDLE hHandle, win::DWORD dwMilliseconds) override;

  win::HLOCAL LocalAlloc(win::UINT uFlags, win::SIZE_T uBytes) override;
  win::HLOCAL LocalFree(win::HLOCAL hMem) override;

  win::DWORD GetLastError() override { return last_error_; }
  void SetLastError(win::DWORD dwErrCode) override { last_error_ = dwErrCode; }
  win::DWORD GetTickCount() override;
  void Sleep(win::DWORD dwMilliseconds) override;
  win::DWORD GetModuleFileNameA(win::HMODULE hModule, win::LPSTR lpFilename,
                                win::DWORD nSize) override;
  win::DWORD GetCurrentDirectoryA(win::DWORD nBufferLength, win::LPSTR lpBuffer) override;

  win::HDEVINFO SetupDiGetClassDevsA(const win::GUID* ClassGuid, win::LPCSTR Enumerator,
                                     win::HWND hwndParent, win::DWORD Flags) override;
  win::BOOL SetupDiEnumDeviceInterfaces(
      win::HDEVINFO DeviceInfoSet, win::PSP_DEVINFO_DATA DeviceInfoData,
      const win::GUID* InterfaceClassGuid, win::DWORD MemberIndex,
      win::PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) override;
  win::BOOL SetupDiGetDeviceInterfaceDetailA(
      win::HDEVINFO DeviceInfoSet, win::PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
      win::PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
      win::DWORD DeviceInterfaceDetailDataSize, win::LPDWORD RequiredSize,
      win::PSP_DEVINFO_DATA DeviceInfoData) override;
  win::BOOL SetupDiDestroyDeviceInfoList(win::HDEVINFO DeviceInfoSet) override;
  void HidD_GetHidGuid(win::GUID* HidGuid) override;
  win::BOOL HidD_GetAttributes(win::HANDLE HidDeviceObject,
                               win::PHIDD_ATTRIBUTES Attributes) override;

  win::HDEVNOTIFY RegisterDeviceNotificationA(win::HANDLE hRecipient,
                                              win::LPVOID NotificationFilter,
                                              win::DWORD Flags) override;
  win::BOOL UnregisterDeviceNotification(win::HDEVNOTIFY Handle) override;

  // Hot-plug is looked for every kHotplugPollMs while the loop idles.
  win::DWORD NextEventIn() override;
  // Waits at most maxMs for a hot-plug announcement and posts what arrived to the registered
  // windows.
  void WaitForEvents(win::DWORD maxMs) override;

 private:
  struct DeviceFile {
    std::unique_ptr<HidrawFile> io;
    std::uint16_t versionNumber = 0;
    std::string devnode;  // which node it holds, for the sharing rule
    win_common::OpenMode mode;
  };
  struct InfoSetEntry {
    win::GUID classGuid{};
    std::string path;
    win::DWORD devInst = 0;  // names the device in SP_DEVINFO_DATA
  };
  // A snapshot of the interfaces present when the set was built, as Windows' sets are.
  struct InfoSet {
    std::vector<InfoSetEntry> entries;
  };
  using Object = std::variant<DeviceFile, std::shared_ptr<EventObject>, InfoSet>;

  win::HANDLE NewHandle(Object object);
  DeviceFile* FindFile(win::HANDLE handle);
  EventObject* FindEvent(win::HANDLE handle);
  InfoSet* FindSet(win::HDEVINFO handle);
  // Sets the thread's last error and gives FALSE (or the given failure value).
  win::BOOL Fail(win::DWORD error);
  void DeliverHotplug();

  void Signal(win::HANDLE event) override;
  void Unsignal(win::HANDLE event) override;

  UdevPtr udev_;
  HotplugMonitor hotplug_;
  NotificationRegistry registrations_;
  std::map<std::uintptr_t, Object> objects_;
  std::map<void*, win::SIZE_T> allocations_;
  std::uintptr_t next_handle_ = 0x100;
  win::DWORD last_error_ = win::ERROR_SUCCESS;
  win::DWORD tick_bias_;
  RefusedOpenListener refused_open_;
};

}  // namespace linux_win
