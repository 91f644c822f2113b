// The emulated system's transfer engine: the reads and writes that did not end at once, each with
// the OVERLAPPED record it was started with. A transfer begins (its record marked pending, its
// event cleared), ends at once or later (status and count into the record, its event set, as
// Windows writes them into the caller's record whatever the caller is doing), is asked about
// (GetOverlappedResult), cancelled (CancelIoEx, taking effect after a latency), or waited for, the
// virtual clock moving until it ends. Reads and writes differ only in how they end; they share
// everything here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/win/common/event_signals.h"
#include "platform/win/win_api.h"
#include "sim/clock.h"
#include "sim/function_ref.h"

namespace sim {

// What a GetOverlappedResult-like question leaves: the value to return, the last error when it
// failed, the count to give.
struct TransferResult {
  win::BOOL ok = win::FALSE;
  win::DWORD error = win::ERROR_SUCCESS;
  win::DWORD count = 0;
  bool going = false;  // still pending: there is no count to give yet
};

class OverlappedTransfers {
 public:
  OverlappedTransfers(Clock& clock, win_common::EventSignals& events);
  ~OverlappedTransfers();
  OverlappedTransfers(const OverlappedTransfers&) = delete;
  OverlappedTransfers& operator=(const OverlappedTransfers&) = delete;

  // A transfer starts on ov: counted when another transfer still owns the record (on Windows two
  // transfers would then complete into one record), and its event cleared, as the I/O manager
  // clears it as the request starts.
  void Begin(win::OVERLAPPED* ov);
  // The transfer on ov ended as it started: status and count into the record, its event set.
  void EndAtOnce(win::OVERLAPPED* ov, win::ULONG_PTR status, win::DWORD count);
  // The transfer on ov goes on. A read waits for a report (buffer, length: where it lands); a
  // write completes after completeAfterMs.
  void Pend(std::uintptr_t file, win::OVERLAPPED* ov, std::uint8_t* buffer, win::DWORD length,
            std::optional<std::uint32_t> completeAfterMs);

  // GetOverlappedResult. While the transfer goes on and wait is false: ERROR_IO_INCOMPLETE, each
  // such poll costing a millisecond of virtual time so that a spinning wait comes to an end.
  // With wait, the clock moves until the transfer ends; what is the call that waits, named when
  // nothing can end it.
  TransferResult Result(win::OVERLAPPED* ov, bool wait, const char* what);

  // CancelIoEx: marks the transfers of file on ov (every one when ov is null) cancelled; they end
  // as cancelled after the cancel latency. False when nothing was pending.
  bool Cancel(std::uintptr_t file, const win::OVERLAPPED* ov);
  // Ends every transfer of file with status at once (the handle closed, the device gone).
  void EndAll(std::uintptr_t file, win::ULONG_PTR status);
  // A report for file: the oldest pending read takes it, copied by deliver into its buffer
  // (deliver gives the count). False when no read was waiting.
  bool CompleteRead(std::uintptr_t file,
                    FunctionRef<win::DWORD(std::uint8_t* buffer, win::DWORD length)> deliver);

  void SetCancelLatency(std::uint32_t ms) { cancel_latency_ms_ = ms; }
  int Pending() const { return static_cast<int>(pending_.size()); }
  int LateCompletions() const { return late_completions_; }
  int OverlappedReuses() const { return overlapped_reuses_; }

 private:
  struct Transfer {
    std::uint64_t serial = 0;
    std::uintptr_t file = 0;
    win::OVERLAPPED* ov = nullptr;
    bool read = true;
    std::uint8_t* buffer = nullptr;
    win::DWORD length = 0;
    bool cancelled = false;
    std::optional<Clock::EventId> completion;  // a scheduled completion (pending write)
  };
  using Iterator = std::vector<Transfer>::iterator;

  Iterator Find(std::uint64_t serial);
  // Ends a transfer: status and count into its record, its event set, the transfer forgotten.
  void End(Iterator it, win::ULONG_PTR status, win::DWORD count);
  // Ends the transfer serial with status after ms, unless it has ended by then.
  void EndLater(std::uint64_t serial, std::uint32_t ms, win::ULONG_PTR status, bool allBytes);

  Clock& clock_;
  win_common::EventSignals& events_;
  // In the order they started; the storage is kept from transfer to transfer.
  std::vector<Transfer> pending_;
  std::uint64_t next_serial_ = 1;
  std::uint32_t cancel_latency_ms_ = 1;
  int late_completions_ = 0;
  int overlapped_reuses_ = 0;
  // Completions scheduled on the clock refer to the engine; they are dropped with it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The emulated thread would block for ever: nothing in the world can end the wait. On Windows the
// program would hang; here the run ends loudly so that a test fails instead of hanging.
[[noreturn]] void Deadlock(const char* what);

}  // namespace sim
