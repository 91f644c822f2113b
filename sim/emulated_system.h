// The Windows API subset over the emulated bus and clock, behaving as Windows does: a fresh
// device-information set per call, interfaces by index, detail records of the sizes Windows
// reports, overlapped reads that complete when a report arrives (into the caller's buffer, even
// after the caller has moved on), writes that complete, stay pending or fail as the device says,
// cancellation that takes effect after a latency, events, last-error codes, device notifications.
// It keeps an account of open handles, sets and buffers so that a test can prove nothing leaks.
// What every world that is not Windows does alike (SetupAPI's sets, LocalAlloc, notifications,
// the last error) is HostedSystem's; the fault plan below reaches it through its hooks.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/common/handle_table.h"
#include "platform/win/common/hosted_system.h"
#include "platform/win/common/share_modes.h"
#include "platform/win/win_system.h"
#include "sim/bus.h"
#include "sim/clock.h"

namespace sim {

// Paths in Windows' form, lower case.
std::string HidInterfacePath(const BusInterface& iface);
std::string UsbInterfacePath(const BusInterface& iface);

// Makes calls of one kind fail: calls number skip+1 to skip+count (count < 0: every call from
// skip+1 on). Counting starts when the fault is set.
struct CallFault {
  int skip = 0;
  int count = 0;
  int seen = 0;
  bool Hits() {
    ++seen;
    return seen > skip && (count < 0 || seen <= skip + count);
  }
};

struct SystemFaults {
  CallFault sizeQueryReportsZero;  // SetupDiGetDeviceInterfaceDetailA's size query answers 0
  CallFault allocationFails;       // LocalAlloc returns null (ERROR_NOT_ENOUGH_MEMORY)
  CallFault classDevsFails;        // SetupDiGetClassDevsA returns INVALID_HANDLE_VALUE
};

// Windows keeps this many unread input reports per open handle; older ones are dropped.
constexpr std::size_t kInputBuffers = 32;

class EmulatedSystem : public win_common::HostedSystem, private BusObserver {
 public:
  EmulatedSystem(Clock& clock, Bus& bus, std::string modulePath, std::string currentDirectory);
  ~EmulatedSystem() override;
  EmulatedSystem(const EmulatedSystem&) = delete;
  EmulatedSystem& operator=(const EmulatedSystem&) = delete;

  // --- the account a test reads (and HostedSystem's: sets, allocations, registrations) ---
  int OpenDeviceHandles() const { return objects_.Count<File>(); }
  int OpenEventHandles() const { return objects_.Count<Event>(); }
  int PendingTransfers() const { return static_cast<int>(pending_.size()); }
  // CloseHandle calls on something that was not an open handle (0, INVALID_HANDLE_VALUE, closed).
  int InvalidCloses() const { return invalid_closes_; }
  // Reads completed with data after CancelIoEx had been called for them.
  int LateCompletions() const { return late_completions_; }
  // Input reports dropped because a handle's buffer was full.
  int DroppedReports() const { return dropped_reports_; }
  // Reads and writes issued with an OVERLAPPED record that another transfer still owned (on
  // Windows, two transfers would then complete into one record).
  int OverlappedReuses() const { return overlapped_reuses_; }

  // --- how the world behaves ---
  SystemFaults& Faults() { return faults_; }
  // Time between CancelIoEx and the cancelled transfer's completion; a report arriving meanwhile
  // still completes a cancelled read with data.
  void SetCancelLatency(std::uint32_t ms) { cancel_latency_ms_ = ms; }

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

  win::DWORD GetTickCount() override;
  void Sleep(win::DWORD dwMilliseconds) override;
  win::DWORD GetModuleFileNameA(win::HMODULE hModule, win::LPSTR lpFilename,
                                win::DWORD nSize) override;
  win::DWORD GetCurrentDirectoryA(win::DWORD nBufferLength, win::LPSTR lpBuffer) override;

  win::BOOL HidD_GetAttributes(win::HANDLE HidDeviceObject,
                               win::PHIDD_ATTRIBUTES Attributes) override;

  win::DWORD NextEventIn() override;
  void WaitForEvents(win::DWORD maxMs) override;

 private:
  struct File {
    std::uint64_t instance = 0;
    win_common::OpenMode mode;
    std::string id;
    bool usb = false;  // opened through the USB device interface
    bool overlapped = false;
    std::deque<std::vector<std::uint8_t>> input;
  };
  struct Event {
    bool manualReset = true;
    bool signalled = false;
  };
  struct Transfer {
    std::uint64_t serial = 0;
    std::uintptr_t file = 0;
    win::OVERLAPPED* ov = nullptr;
    bool read = true;
    std::uint8_t* buffer = nullptr;
    win::DWORD length = 0;
    bool cancelled = false;
    std::optional<Clock::EventId> completion;  // a scheduled completion (pending write, cancel)
  };

  // --- HostedSystem's hooks ---
  // What has fallen due on the clock happens before each call, as it would have meanwhile.
  void CatchUp() override { clock_.RunDue(); }
  std::optional<std::vector<ListedInterface>> ListInterfaces(
      win_common::InterfaceKind kind) override;

  std::weak_ptr<bool> Alive() const;
  File* FindFile(win::HANDLE h) { return objects_.Find<File>(h); }
  // The checks a read or write starts with: the handle, the record an overlapped handle needs, the
  // buffer, and the device still being there. Sets the last error and answers nullptr when the
  // transfer cannot start.
  File* StartTransfer(win::HANDLE h, const void* buffer, win::DWORD length,
                      const win::OVERLAPPED* overlapped);
  Event* FindEvent(win::HANDLE h) { return objects_.Find<Event>(h); }
  void Signal(win::HANDLE hEvent);
  void Unsignal(win::HANDLE hEvent);
  // Ends a transfer: status and count into its OVERLAPPED, its event set, the record forgotten.
  void Complete(std::list<Transfer>::iterator it, win::ULONG_PTR status, win::DWORD count);
  std::list<Transfer>::iterator FindTransfer(std::uint64_t serial);
  // A read completes with report: copied into the caller's buffer, traced.
  win::DWORD Deliver(const File& file, std::uint8_t* buffer, win::DWORD length,
                     const std::vector<std::uint8_t>& report);
  // Waits (moving the world's clock) until the transfer on ov has completed.
  void WaitForTransfer(win::OVERLAPPED* ov, const char* what);
  win::BOOL FinishSynchronous(win::OVERLAPPED& ov, win::LPDWORD count, const char* what);
  void Notify(const BusInterface& iface, win::WPARAM event);
  void CountReuse(const win::OVERLAPPED* ov);

  void OnPlug(const BusInterface& iface) override;
  void OnUnplug(const BusInterface& iface) override;
  void OnReport(const BusInterface& iface, std::span<const std::uint8_t> report) override;

  Clock& clock_;
  Bus& bus_;
  std::string module_path_;
  std::string current_directory_;
  win_common::HandleTable<File, Event> objects_{Handles()};
  std::list<Transfer> pending_;
  std::uint64_t next_transfer_ = 1;
  SystemFaults faults_;
  std::uint32_t cancel_latency_ms_ = 1;
  int invalid_closes_ = 0;
  int late_completions_ = 0;
  int dropped_reports_ = 0;
  int overlapped_reuses_ = 0;
  // Completions scheduled on the clock refer to the system; they are dropped with it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sim
