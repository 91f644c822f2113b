// Windows' overlapped report I/O on a non-blocking hidraw descriptor. A transfer is tried at once;
// one the kernel cannot take or answer yet stays pending with its OVERLAPPED record and is tried
// again whenever its owner asks (GetOverlappedResult, a wait on its event), so that the bytes of a
// pending read land in the buffer given to ReadFile, as on Windows. Nothing runs behind the
// caller's back: a transfer only moves when the window's thread asks about it.
//
// The outcome of an ended transfer is kept where Windows keeps it, in the record itself
// (Internal: an NTSTATUS, InternalHigh: the byte count), and its event is set.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win/linux/event_object.h"
#include "platform/win/win_api.h"

namespace linux_win {

struct TransferResult {
  win::BOOL ok = win::FALSE;
  win::DWORD error = win::ERROR_SUCCESS;  // the last-error code to leave behind
  win::DWORD count = 0;
};

class HidrawFile {
 public:
  // Takes ownership of fd (opened O_NONBLOCK). overlapped: the handle was opened with
  // FILE_FLAG_OVERLAPPED; without it every transfer waits for its end, as Windows does.
  HidrawFile(int fd, bool numberedReports, bool overlapped, EventSignals& events);
  // Ends the pending transfers as cancelled and closes the descriptor.
  ~HidrawFile();
  HidrawFile(const HidrawFile&) = delete;
  HidrawFile& operator=(const HidrawFile&) = delete;

  int Fd() const { return fd_; }

  // ReadFile and WriteFile. A transfer that cannot end now gives FALSE with ERROR_IO_PENDING.
  TransferResult Read(win::OVERLAPPED* ov, std::uint8_t* buffer, win::DWORD length);
  TransferResult Write(win::OVERLAPPED* ov, const std::uint8_t* bytes, win::DWORD length);

  // GetOverlappedResult: tries a pending transfer on ov again, waiting for its end when wait is
  // set; a transfer still pending gives FALSE with ERROR_IO_INCOMPLETE.
  TransferResult Result(win::OVERLAPPED* ov, bool wait);

  // CancelIoEx: ends the pending transfer on ov (every one when ov is null) as cancelled; its
  // buffer is never written afterwards. False when nothing was pending.
  bool Cancel(win::OVERLAPPED* ov);

  bool HasPending(const win::OVERLAPPED* ov) const;
  // The pending transfers whose record names this event.
  std::vector<win::OVERLAPPED*> PendingWithEvent(win::HANDLE event) const;
  // Tries the pending transfer on ov once more and then waits at most ms for the descriptor to
  // become ready for it; true when the transfer has ended.
  bool Step(win::OVERLAPPED* ov, win::DWORD ms);

 private:
  struct Pending {
    win::OVERLAPPED* ov = nullptr;
    bool read = true;
    std::uint8_t* buffer = nullptr;   // the reader's buffer
    std::vector<std::uint8_t> bytes;  // a copy of the report being written
    win::DWORD length = 0;
  };
  enum class Attempt { Done, WouldBlock, Failed };
  struct AttemptResult {
    Attempt attempt;
    win::DWORD count;
    win::DWORD error;
  };

  AttemptResult TryRead(std::uint8_t* buffer, win::DWORD length);
  AttemptResult TryWrite(const std::uint8_t* bytes, win::DWORD length);
  AttemptResult Try(const Pending& pending);
  TransferResult Begin(Pending pending);
  // One program at a time talks to a device: the first transfer on this handle takes the node's
  // lock, and a handle of another program that holds it is refused (ERROR_SHARING_VIOLATION), so
  // that two updates never mix their reports. Opening, identifying and closing need no lock.
  bool Claim();
  // Writes the outcome into the record and sets its event.
  void Finish(win::OVERLAPPED* ov, win::ULONG_PTR status, win::DWORD count);
  std::optional<std::size_t> IndexOf(const win::OVERLAPPED* ov) const;
  // Tries the pending transfer at index; true when it ended (and was removed).
  bool Advance(std::size_t index);
  static TransferResult Outcome(const win::OVERLAPPED& ov);

  int fd_;
  bool numbered_reports_;
  bool overlapped_;
  EventSignals& events_;
  std::vector<Pending> pending_;  // at most one read and one write
  bool claimed_ = false;
};

}  // namespace linux_win
