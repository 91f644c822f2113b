// The Windows API subset over the emulated bus and clock, behaving as Windows does: a fresh
// device-information set per call, interfaces by index, detail records of the sizes Windows
// reports, overlapped reads that complete when a report arrives (into the caller's buffer, even
// after the caller has moved on), writes that complete, stay pending or fail as the device says,
// cancellation that takes effect after a latency, events, last-error codes, device notifications.
// It keeps an account of open handles, sets and buffers so that a test can prove nothing leaks.
//
// What every world that is not Windows does alike (SetupAPI's sets, LocalAlloc, notifications,
// the last error) is HostedSystem's, and the fault plan reaches it through its hooks. What is the
// emulated machine's own is split by concern as the Linux world's is:
//   emulated_system.cpp     finding and opening interfaces on the bus, attributes
//   device_files.cpp        device files as the shared calls on them see them, reports delivered
//   overlapped_io.*         the shared transfer engine's hooks: attempts, scheduled ends, waits
//   clock_and_process.cpp   the tick count, sleeping, waits for an event, the module's path, the
//                           message loop's clock
//   bus_observer.cpp        plug, unplug and input reports from the bus
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/win/common/handle_table.h"
#include "platform/win/common/hosted_system.h"
#include "platform/win/common/overlapped_transfers.h"
#include "platform/win/common/share_modes.h"
#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/emulated_windows/fault_plan.h"
#include "sim/emulated_windows/interface_paths.h"
#include "sim/emulated_windows/overlapped_io.h"
#include "sim/function_ref.h"

namespace sim {

// Windows keeps this many unread input reports per open handle; older ones are dropped.
constexpr std::size_t kInputBuffers = 32;

class EmulatedSystem : public win_common::HostedSystem,
                       private BusObserver,
                       private win_common::TransferWorld {
 public:
  EmulatedSystem(Clock& clock, Bus& bus, std::string modulePath, std::string currentDirectory);
  ~EmulatedSystem() override;
  EmulatedSystem(const EmulatedSystem&) = delete;
  EmulatedSystem& operator=(const EmulatedSystem&) = delete;

  // --- the account a test reads (and HostedSystem's: sets, allocations, registrations) ---
  int OpenDeviceHandles() const { return objects_.Count<File>(); }
  int PendingTransfers() const { return transfers_.Pending(); }
  // Reads completed with data after CancelIoEx had been called for them.
  int LateCompletions() const { return transfers_.LateCompletions(); }
  // Input reports dropped because a handle's buffer was full.
  int DroppedReports() const { return dropped_reports_; }
  // Reads and writes refused because another transfer still owned their OVERLAPPED record (on
  // Windows, two transfers would then complete into one record).
  int OverlappedReuses() const { return transfers_.OverlappedReuses(); }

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

  // --- HostedSystem's hooks ---
  // What has fallen due on the clock happens before each call, as it would have meanwhile.
  void CatchUp() override { clock_.RunDue(); }
  std::optional<bool> FileOpenedOverlapped(win::HANDLE handle) override;
  bool CloseFile(win::HANDLE handle) override;
  win_common::OverlappedTransfers& Transfers() override { return transfers_; }
  std::uint64_t WaitClockMs() override;
  // The virtual clock runs until the event is set or ms have passed.
  void AwaitSignal(win::HANDLE handle, win_common::EventObject& event, win::DWORD ms) override;
  std::optional<std::vector<ListedInterface>> ListInterfaces(
      win_common::InterfaceKind kind) override;

  File* FindFile(win::HANDLE h) { return objects_.Find<File>(h); }
  // A read completes with report: copied into the caller's buffer, traced.
  win::DWORD Deliver(const File& file, std::uint8_t* buffer, win::DWORD length,
                     std::span<const std::uint8_t> report);
  // Posts a device change of every interface the bus interface shows.
  void Notify(const BusInterface& iface, win::WPARAM event);

  // --- the transfer engine's hooks (overlapped_io.cpp) ---
  // A transfer to a device that has gone is refused.
  win::DWORD Admit(std::uintptr_t file, bool read) override;
  // A read takes a queued report; a write is the device model's to take, now or later.
  win_common::TransferAttempt Attempt(const win_common::TransferRequest& request) override;
  // The clock moves until the transfer ends or ms have passed.
  win_common::Readiness AwaitReadiness(const win_common::TransferRequest& request, win::DWORD ms,
                                       const char* what) override;
  void PolledWhileGoing() override;
  void CancelRequested(std::uint64_t serial) override;
  void Ended(std::uint64_t serial) override;

  // --- BusObserver ---
  void OnPlug(const BusInterface& iface) override;
  void OnUnplug(const BusInterface& iface) override;
  void OnReport(const BusInterface& iface, std::span<const std::uint8_t> report) override;

  Clock& clock_;
  Bus& bus_;
  std::string module_path_;
  std::string current_directory_;
  win_common::HandleTable<File> objects_{Handles()};
  win_common::OverlappedTransfers transfers_{*this, *this};
  // The scheduled ends of pending writes, by transfer.
  std::map<std::uint64_t, Clock::EventId> completions_;
  std::uint32_t cancel_latency_ms_ = 1;
  SystemFaults faults_;
  int dropped_reports_ = 0;
  // Ends scheduled on the clock refer to the system; they are dropped with it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sim
