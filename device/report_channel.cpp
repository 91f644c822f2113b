#include "device/report_channel.h"

#include <algorithm>

win::HANDLE WriteEvent = nullptr;
win::HANDLE ReadEvent = nullptr;
win::OVERLAPPED WriteOverlapped{};
win::OVERLAPPED ReadOverlapped{};

namespace {

constexpr win::DWORD WriteWaitMs = 1000;
constexpr win::DWORD PollPauseMs = 10;

// A transfer given up on is still owned by the system until it ends. Cancelling it and waiting
// for its end hands its record and buffer back, so the next transfer never shares the record and
// a late completion cannot land in a buffer that a later exchange reads. Whatever such a
// completion transferred belongs to the abandoned exchange and is dropped.
void AbandonTransfer(win::HANDLE handle, win::OVERLAPPED& record) {
  win::CancelIoEx(handle, &record);
  win::DWORD ignored = 0;
  win::GetOverlappedResult(handle, &record, &ignored, win::TRUE);
}

// A wait's limit that ends by the deadline: the time left, at least a millisecond so that a wait
// at the deadline itself does not return at once and poll again in a spin.
win::DWORD TimeLeft(win::DWORD elapsed, win::DWORD limitMs) {
  const win::DWORD left = limitMs - elapsed;
  // INFINITE is no limit to a wait; a deadline that far off is waited for in turns.
  return std::clamp<win::DWORD>(left, 1, win::INFINITE - 1);
}

void ZeroOffsets(win::OVERLAPPED& record) {
  record.u.Position.Offset = 0;
  record.u.Position.OffsetHigh = 0;
}

}  // namespace

void PrepareReportChannel() {
  ZeroOffsets(WriteOverlapped);
  WriteEvent = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
  WriteOverlapped.hEvent = WriteEvent;
  ZeroOffsets(ReadOverlapped);
  ReadEvent = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
  ReadOverlapped.hEvent = ReadEvent;
}

bool WriteReport(win::HANDLE handle, const std::uint8_t* bytes, win::DWORD length) {
  win::ResetEvent(WriteEvent);
  ZeroOffsets(WriteOverlapped);
  win::DWORD written = 0;
  if (win::WriteFile(handle, bytes, length, &written, &WriteOverlapped)) {
    return true;
  }
  switch (win::GetLastError()) {
    case win::ERROR_IO_PENDING:
      if (win::WaitForSingleObject(WriteEvent, WriteWaitMs) == win::WAIT_TIMEOUT) {
        AbandonTransfer(handle, WriteOverlapped);
        return false;
      }
      win::ResetEvent(WriteEvent);
      win::SetLastError(win::ERROR_SUCCESS);
      return true;
    case win::ERROR_SUCCESS:
      return true;
    default:
      return false;
  }
}

ReadResult ReadReport(win::HANDLE handle, std::uint8_t* buffer, win::DWORD length,
                      win::DWORD startTick, win::DWORD limitMs, bool pause) {
  for (;;) {
    win::DWORD count = 0;
    if (!win::ReadFile(handle, buffer, length, &count, &ReadOverlapped)) {
      switch (win::GetLastError()) {
        case win::ERROR_IO_PENDING:
          win::ResetEvent(ReadEvent);
          // Polled, so that the deadline is judged by the caller's start. A poll that fails with
          // anything but ERROR_IO_INCOMPLETE means the read has ended with an error (the device
          // went away, say): that is judged below like any completion, instead of being polled
          // until the deadline as if it were still pending.
          while (!win::GetOverlappedResult(handle, &ReadOverlapped, &count, win::FALSE) &&
                 win::GetLastError() == win::ERROR_IO_INCOMPLETE) {
            if (pause) {
              win::Sleep(PollPauseMs);
            }
            // Unsigned difference: a tick count that wrapped during the wait is still measured
            // correctly.
            const win::DWORD elapsed = static_cast<win::DWORD>(win::GetTickCount() - startTick);
            if (elapsed > limitMs) {
              AbandonTransfer(handle, ReadOverlapped);
              return {ReadOutcome::TimedOut, 0};
            }
            if (!pause) {
              // Between polls the thread waits for the read's end instead of asking again at
              // once: the answer is taken the moment it comes and the processor is left to
              // others meanwhile. The wait ends by the deadline, so the poll and the check
              // that end a silent exchange come as they would have.
              win::WaitForSingleObject(ReadEvent, TimeLeft(elapsed, limitMs));
            }
          }
          break;
        case win::ERROR_SUCCESS:
          break;
        default:
          return {ReadOutcome::Failed, 0};
      }
    }
    win::ResetEvent(ReadEvent);
    if (!win::GetOverlappedResult(handle, &ReadOverlapped, &count, win::FALSE)) {
      return {ReadOutcome::Failed, 0};
    }
    // A zero-byte completion carries no report: it is dropped and a new read issued at once.
    if (count != 0) {
      return {ReadOutcome::Completed, count};
    }
    // A device that kept completing empty reads would otherwise hold the thread for ever: past
    // the caller's deadline they end the wait like silence does.
    if (static_cast<win::DWORD>(win::GetTickCount() - startTick) > limitMs) {
      return {ReadOutcome::TimedOut, 0};
    }
  }
}
