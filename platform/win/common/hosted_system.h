// What the worlds that are not Windows itself (the Linux system, the web world and the emulated
// machine) do alike, written once so that the system's tests on the emulated machine prove the same
// rules the shipped Linux program runs: the thread's last error, device-information sets with
// SetupAPI's record-size rules, the calls on device files around the transfer engine, events, the
// account of LocalAlloc, the windows registered for device notifications and the records they
// receive, the HID class GUID. A world adds what differs: how it finds and opens devices, its
// transfers, how it waits for an event and its clock, where hot-plug comes from; it reaches the
// shared part through the hooks below.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/common/event_object.h"
#include "platform/win/common/event_signals.h"
#include "platform/win/common/handle_table.h"
#include "platform/win/common/interface_paths.h"
#include "platform/win/common/overlapped_transfers.h"
#include "platform/win/win_system.h"

namespace win_common {

class HostedSystem : public win::System, public EventSignals {
 public:
  HostedSystem() = default;
  ~HostedSystem() override;
  HostedSystem(const HostedSystem&) = delete;
  HostedSystem& operator=(const HostedSystem&) = delete;

  // --- the account a test reads ---
  int OpenDeviceInfoSets() const { return static_cast<int>(sets_.size()); }
  int LocalAllocations() const { return static_cast<int>(allocations_.size()); }
  int NotificationRegistrations() const { return static_cast<int>(registrations_.size()); }
  int OpenEventHandles() const { return events_.Count<std::shared_ptr<EventObject>>(); }
  // CloseHandle calls on something that was not an open handle (0, INVALID_HANDLE_VALUE, closed).
  int InvalidCloses() const { return invalid_closes_; }

  // --- win::System, the same in every world that is not Windows ---
  win::DWORD GetLastError() override { return last_error_; }
  void SetLastError(win::DWORD dwErrCode) override { last_error_ = dwErrCode; }

  win::HLOCAL LocalAlloc(win::UINT uFlags, win::SIZE_T uBytes) override;
  win::HLOCAL LocalFree(win::HLOCAL hMem) override;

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

  win::CONFIGRET CM_Get_Parent(win::PDEVINST pdnDevInst, win::DEVINST dnDevInst,
                               win::ULONG ulFlags) override;
  win::CONFIGRET CM_Get_DevNode_Registry_PropertyA(win::DEVINST dnDevInst, win::ULONG ulProperty,
                                                   win::PULONG pulRegDataType, win::PVOID Buffer,
                                                   win::PULONG pulLength,
                                                   win::ULONG ulFlags) override;

  win::HDEVNOTIFY RegisterDeviceNotificationA(win::HANDLE hRecipient,
                                              win::LPVOID NotificationFilter,
                                              win::DWORD Flags) override;
  win::BOOL UnregisterDeviceNotification(win::HDEVNOTIFY Handle) override;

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

  // --- EventSignals: a transfer starting (its record's event cleared) or ending (set) ---
  void Signal(win::HANDLE event) override;
  void Unsignal(win::HANDLE event) override;

 protected:
  // An interface as a world lists it for a device-information set.
  struct ListedInterface {
    std::string path;  // in FormatInterfacePath's form
    // The location path of the USB device the interface belongs to, as Windows spells it
    // ("USBROOT(1)#USB(2)"): a HID interface's device has it as its parent, a USB device
    // interface's device is that USB device. Empty where the world cannot tell where the device
    // is plugged in; its device then has no parent.
    std::string location;
  };

  // Failures a world injects into the shared calls; each hook is asked once for every call that
  // could fail its way, and the call fails when it answers true.
  struct FaultHooks {
    std::function<bool()> allocationFails;       // LocalAlloc: ERROR_NOT_ENOUGH_MEMORY
    std::function<bool()> classDevsFails;        // SetupDiGetClassDevsA: ERROR_NOT_ENOUGH_MEMORY
    std::function<bool()> sizeQueryReportsZero;  // the detail call's size query answers 0
  };
  void SetFaultHooks(FaultHooks hooks) { faults_ = std::move(hooks); }

  // Called as each shared call starts: the emulated machine lets what has fallen due happen first.
  virtual void CatchUp() {}
  // The interfaces of a kind present now, in an order that stays while nothing is plugged or
  // unplugged; nothing when the world cannot look (SetupDiGetClassDevsA then fails).
  virtual std::optional<std::vector<ListedInterface>> ListInterfaces(InterfaceKind kind) = 0;
  // Starts watching for devices that come and go, before a window is registered; false when the
  // world cannot (the registration then fails).
  virtual bool WatchDevices() { return true; }

  // Whether handle names an open device file of this world, and if so whether it was opened for
  // overlapped transfers.
  virtual std::optional<bool> FileOpenedOverlapped(win::HANDLE handle) = 0;
  // Takes the device file handle names out of the world's table (its transfers have ended); false
  // when it names none.
  virtual bool CloseFile(win::HANDLE handle) = 0;
  // The world's transfer engine, which keeps the transfers of its device files.
  virtual OverlappedTransfers& Transfers() = 0;

  // The milliseconds a wait's limit is measured on: the world's clock.
  virtual std::uint64_t WaitClockMs() = 0;
  // Waits at most ms (INFINITE: for as long as it takes) for something that may set event (the
  // object handle names): moves a transfer whose record names it, runs the world's clock, or waits
  // for another thread to set it. May return early; the wait asks again with the time left.
  virtual void AwaitSignal(win::HANDLE handle, EventObject& event, win::DWORD ms) = 0;

  // CloseHandle's part for events: true when handle named one, now closed.
  bool CloseEvent(win::HANDLE handle);

  // Posts WM_DEVICECHANGE with event to every window registered for the interface's class, in the
  // order they registered, with the record Windows builds for it.
  void NotifyDeviceChange(const win::GUID& classGuid, const std::string& path, win::WPARAM event);

  // Leaves error as the thread's last error; gives FALSE, for a failing call to return.
  win::BOOL Fail(win::DWORD error);

  // The handle values of every kind this world gives.
  HandleValues& Handles() { return handles_; }

 private:
  struct InfoSetEntry {
    win::GUID classGuid{};
    std::string path;
    win::DWORD devInst = 0;
  };
  // A snapshot of the interfaces present when the set was built, as Windows' sets are.
  struct InfoSet {
    std::vector<InfoSetEntry> entries;
  };
  // A node of the device tree as far as the worlds show it: an interface's device and the USB
  // device above it. A node keeps its number for the life of the system, as a device keeps its
  // node while it stays plugged in where it is.
  struct DeviceNode {
    std::string location;     // its location path; empty: it has none
    win::DEVINST parent = 0;  // 0: none known
  };
  struct Registration {
    win::HWND window = nullptr;
    win::GUID classGuid{};
    bool allClasses = false;
  };

  static bool Hits(const std::function<bool()>& hook) { return hook && hook(); }
  // The node of the device an interface belongs to, made the first time it is listed.
  win::DEVINST NodeOfInterface(const win::GUID& classGuid, const ListedInterface& listed);
  win::DEVINST Intern(const std::string& key, DeviceNode node);
  InfoSet* FindSet(win::HDEVINFO handle);
  std::shared_ptr<EventObject> FindEvent(win::HANDLE handle);
  // SetEvent and ResetEvent.
  win::BOOL MarkEvent(win::HANDLE hEvent, bool signalled);

  win::DWORD last_error_ = win::ERROR_SUCCESS;
  int invalid_closes_ = 0;
  HandleValues handles_;
  HandleTable<std::shared_ptr<EventObject>> events_{handles_};
  std::map<std::uintptr_t, InfoSet> sets_;
  std::map<std::string, win::DEVINST> node_numbers_;
  std::map<win::DEVINST, DeviceNode> nodes_;
  std::map<void*, win::SIZE_T> allocations_;
  // Keyed by handle value, which grows with every registration: the order they were made in.
  std::map<std::uintptr_t, Registration> registrations_;
  FaultHooks faults_;
};

}  // namespace win_common
