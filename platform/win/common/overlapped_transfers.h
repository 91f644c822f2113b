// Windows' overlapped reads and writes, written once for every world that keeps its own transfers
// (the Linux system, the web world, the emulated machine): the argument checks a transfer starts
// with, the transfers in flight with the OVERLAPPED record each was started with, their ending
// (status and count into the record, where Windows keeps them, and the record's event set),
// cancellation, GetOverlappedResult and the waits that move a transfer along.
//
// A world supplies what differs (TransferWorld): whether a transfer may start at all (another
// program's claim, a device that has gone), its attempt (try this transfer now: done, failed,
// would block, or started and ended by the world itself later), and its way to wait for readiness
// (a descriptor to poll, the virtual clock). A world whose device hands reports over by itself (a
// report arriving, a promise settling) ends transfers through Deliver and Complete; a world that
// must ask tries them again whenever the window's thread asks about them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win/common/event_signals.h"
#include "platform/win/common/status_codes.h"
#include "platform/win/win_api.h"

namespace win_common {

// What a transfer call leaves: the value to return, the last error, the count to give.
struct TransferResult {
  win::BOOL ok = win::FALSE;
  win::DWORD error = win::ERROR_SUCCESS;
  win::DWORD count = 0;
  bool going = false;  // still pending: there is no count to give yet
};

// How a world's attempt at a transfer went.
struct TransferAttempt {
  enum class Kind {
    Done,        // ended well now, with count bytes
    Failed,      // ended badly now, with error
    WouldBlock,  // cannot move now; tried again when asked about
    Started,     // in the device's hands: the world ends it itself (Complete, Deliver)
  } kind = Kind::WouldBlock;
  win::DWORD count = 0;
  win::DWORD error = win::ERROR_SUCCESS;

  static TransferAttempt Done(win::DWORD count) { return {Kind::Done, count, win::ERROR_SUCCESS}; }
  static TransferAttempt Failed(win::DWORD error) { return {Kind::Failed, 0, error}; }
  static TransferAttempt WouldBlock() { return {Kind::WouldBlock, 0, win::ERROR_SUCCESS}; }
  static TransferAttempt Started() { return {Kind::Started, 0, win::ERROR_SUCCESS}; }
};

// One read or write as its world's attempt sees it.
struct TransferRequest {
  std::uint64_t serial = 0;  // names the transfer to Complete
  std::uintptr_t file = 0;   // the handle's key
  win::OVERLAPPED* ov = nullptr;
  bool read = true;
  std::uint8_t* buffer = nullptr;       // a read: where the report lands
  const std::uint8_t* bytes = nullptr;  // a write: the report
  win::DWORD length = 0;
};

// What a readiness wait found.
enum class Readiness {
  Unknown,  // waited (or ran the world's clock); the transfer may move now
  Ready,    // the device says the transfer can move now
  Gone,     // the device has gone: a transfer it cannot move ends as not connected
};

class TransferWorld {
 public:
  // After a transfer's arguments have passed and before its record is touched:
  // ERROR_SUCCESS, or the error that refuses it.
  virtual win::DWORD Admit(std::uintptr_t file, bool read) = 0;
  // Tries the transfer now. A Started transfer is never tried again.
  virtual TransferAttempt Attempt(const TransferRequest& request) = 0;
  // Waits at most ms (INFINITE: for as long as it takes) for the transfer to be able to move;
  // what names the call that waits, for a world that finds nothing can end the wait. The transfer
  // may have ended by the time it returns.
  virtual Readiness AwaitReadiness(const TransferRequest& request, win::DWORD ms,
                                   const char* what) = 0;
  // The device said ready and still refused the transfer: a world pauses so retries do not spin.
  virtual void RefusedWhenReady() {}
  // GetOverlappedResult without waiting found the transfer still going.
  virtual void PolledWhileGoing() {}
  // CancelIoEx asked for the transfer serial to end; it ends (CompleteCancel) now or later.
  virtual void CancelRequested(std::uint64_t serial) = 0;
  // The transfer serial has ended; whatever the world keeps for it may go.
  virtual void Ended(std::uint64_t serial) { static_cast<void>(serial); }

 protected:
  ~TransferWorld() = default;
};

class OverlappedTransfers {
 public:
  // events hears of each transfer's start and end (the event its record names).
  OverlappedTransfers(TransferWorld& world, EventSignals& events)
      : world_(world), events_(events) {}
  OverlappedTransfers(const OverlappedTransfers&) = delete;
  OverlappedTransfers& operator=(const OverlappedTransfers&) = delete;

  // ReadFile and WriteFile on the handle keyed file, opened overlapped or not (then the call
  // waits for the end, on the caller's record or one of its own). what names the call for a
  // world that finds nothing can end a wait.
  TransferResult Read(std::uintptr_t file, bool overlapped, win::OVERLAPPED* ov,
                      std::uint8_t* buffer, win::DWORD length, const char* what);
  TransferResult Write(std::uintptr_t file, bool overlapped, win::OVERLAPPED* ov,
                       const std::uint8_t* bytes, win::DWORD length, const char* what);

  // GetOverlappedResult: tries a transfer still going on ov again; with wait, moves it along
  // until it ends.
  TransferResult Result(win::OVERLAPPED* ov, bool wait, const char* what);

  // CancelIoEx: asks the transfers of file on ov (every one when ov is null) to end as
  // cancelled. False when nothing was pending.
  bool Cancel(std::uintptr_t file, const win::OVERLAPPED* ov);
  // Ends every transfer of file with status at once (the handle closed, the device gone).
  void EndAll(std::uintptr_t file, win::ULONG_PTR status);

  // The world ends the transfer serial: with status and count (a scheduled completion), or as
  // cancelled. Nothing happens when it has ended already.
  void Complete(std::uint64_t serial, win::ULONG_PTR status, win::DWORD count);
  void CompleteCancel(std::uint64_t serial);
  // A report for file: the oldest read in flight takes it, copied by deliver into its buffer
  // (deliver gives the count). False when no read was waiting.
  template <typename Deliver>
  bool DeliverRead(std::uintptr_t file, Deliver&& deliver) {
    const std::optional<std::size_t> index = OldestRead(file);
    if (!index) {
      return false;
    }
    const std::uint64_t serial = pending_[*index].request.serial;
    NoteLateCompletion(*index);
    const win::DWORD count =
        deliver(pending_[*index].request.buffer, pending_[*index].request.length);
    // Found again after the delivery: whoever hears of the read may start transfers meanwhile.
    Complete(serial, kStatusSuccess, count);
    return true;
  }

  // Tries the transfer on ov once more and then waits at most ms for it to be able to move;
  // true when it has ended.
  bool Step(win::OVERLAPPED* ov, win::DWORD ms, const char* what);
  // A transfer in flight whose record names event, if any.
  win::OVERLAPPED* PendingWithEvent(win::HANDLE event) const;
  // Whether a transfer of file in that direction is in flight.
  bool Going(std::uintptr_t file, bool read) const;

  int Pending() const { return static_cast<int>(pending_.size()); }
  // Reads that ended with data after CancelIoEx had asked for them.
  int LateCompletions() const { return late_completions_; }
  // Transfers refused because another transfer still owned their OVERLAPPED record.
  int OverlappedReuses() const { return overlapped_reuses_; }

 private:
  struct Transfer {
    TransferRequest request;
    std::vector<std::uint8_t> bytes;  // a write's report, kept while it waits
    bool started = false;             // in the world's hands
    bool cancelled = false;
  };

  TransferResult Begin(TransferRequest request, bool overlapped, const char* what);
  std::optional<std::size_t> IndexOf(const win::OVERLAPPED* ov) const;
  std::optional<std::size_t> IndexOf(std::uint64_t serial) const;
  std::optional<std::size_t> OldestRead(std::uintptr_t file) const;
  void NoteLateCompletion(std::size_t index);
  // Tries the transfer at index; true when it ended (and was removed).
  bool Advance(std::size_t index);
  // Ends the transfer at index: status and count into its record, its event set, forgotten.
  void End(std::size_t index, win::ULONG_PTR status, win::DWORD count);
  void Finish(win::OVERLAPPED* ov, win::ULONG_PTR status, win::DWORD count);
  static TransferResult Outcome(const win::OVERLAPPED& ov);

  TransferWorld& world_;
  EventSignals& events_;
  // In the order they started.
  std::vector<Transfer> pending_;
  std::uint64_t next_serial_ = 1;
  int late_completions_ = 0;
  int overlapped_reuses_ = 0;
};

}  // namespace win_common
