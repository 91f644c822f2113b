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

#include "platform/win/common/handle_table.h"
#include "platform/win/common/hosted_system.h"
#include "platform/win/common/overlapped_transfers.h"
#include "platform/win/common/share_modes.h"
#include "platform/win/linux/hidraw_enumeration.h"
#include "platform/win/linux/overlapped_io.h"
#include "platform/win/linux/udev_handles.h"
#include "platform/win/linux/udev_hotplug.h"
#include "platform/win/win_system.h"

namespace linux_win {

class LinuxSystem : public win_common::HostedSystem, private win_common::TransferWorld {
 public:
  // tickBias is added to the tick count (tests start it just below the 32-bit wrap).
  explicit LinuxSystem(win::DWORD tickBias = 0);
  ~LinuxSystem() override;
  LinuxSystem(const LinuxSystem&) = delete;
  LinuxSystem& operator=(const LinuxSystem&) = delete;

  // --- the account a test reads ---
  // (and those of HostedSystem: sets, allocations, registrations)
  int OpenDeviceHandles() const { return objects_.Count<DeviceFile>(); }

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

  win::DWORD GetTickCount() override;
  void Sleep(win::DWORD dwMilliseconds) override;
  win::DWORD GetModuleFileNameA(win::HMODULE hModule, win::LPSTR lpFilename,
                                win::DWORD nSize) override;
  win::DWORD GetCurrentDirectoryA(win::DWORD nBufferLength, win::LPSTR lpBuffer) override;

  win::BOOL HidD_GetAttributes(win::HANDLE HidDeviceObject,
                               win::PHIDD_ATTRIBUTES Attributes) override;

  // Nothing is ever scheduled: hot-plug announcements make the monitor's descriptor readable.
  win::DWORD NextEventIn() override;
  int EventDescriptor() override;
  // Waits at most maxMs for a hot-plug announcement and posts what arrived to the registered
  // windows.
  void WaitForEvents(win::DWORD maxMs) override;

 private:
  struct DeviceFile {
    std::unique_ptr<HidrawFile> io;
    bool overlapped = false;  // opened with FILE_FLAG_OVERLAPPED
    std::uint16_t versionNumber = 0;
    std::string devnode;  // which node it holds, for the sharing rule
    win_common::OpenMode mode;
  };
  DeviceFile* FindFile(win::HANDLE handle) { return objects_.Find<DeviceFile>(handle); }
  void DeliverHotplug();

  // --- HostedSystem's hooks ---
  std::optional<std::vector<ListedInterface>> ListInterfaces(
      win_common::InterfaceKind kind) override;
  // Starts the udev monitor.
  bool WatchDevices() override;
  std::optional<bool> FileOpenedOverlapped(win::HANDLE handle) override;
  bool CloseFile(win::HANDLE handle) override;
  win_common::OverlappedTransfers& Transfers() override { return transfers_; }
  std::uint64_t WaitClockMs() override;
  // A transfer pending with the event is moved along (its descriptor polled); otherwise the wait
  // is for another thread to set the event.
  void AwaitSignal(win::HANDLE handle, win_common::EventObject& event, win::DWORD ms) override;

  // --- the transfer engine's hooks ---
  // The one read and one write a handle carries at a time, and the node's claim.
  win::DWORD Admit(std::uintptr_t file, bool read) override;
  win_common::TransferAttempt Attempt(const win_common::TransferRequest& request) override;
  win_common::Readiness AwaitReadiness(const win_common::TransferRequest& request, win::DWORD ms,
                                       const char* what) override;
  void RefusedWhenReady() override;
  // A transfer of a descriptor is cancelled at once: nothing of it is in the kernel's hands.
  void CancelRequested(std::uint64_t serial) override;

  UdevPtr udev_;
  HotplugMonitor hotplug_;
  win_common::HandleTable<DeviceFile> objects_{Handles()};
  win_common::OverlappedTransfers transfers_{*this, *this};
  win::DWORD tick_bias_;
  RefusedOpenListener refused_open_;
};

}  // namespace linux_win
