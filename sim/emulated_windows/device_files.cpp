// Reads, writes, their results, cancellation and the closing of device handles. A read and a
// write differ only in their attempt (a queued input report; the device model's answer to the
// report written); the transfer engine does the rest for both.
#include <cstring>
#include <span>
#include <utility>

#include "platform/win/common/status_codes.h"
#include "sim/emulated_windows/emulated_system.h"

namespace sim {

EmulatedSystem::File* EmulatedSystem::StartTransfer(win::HANDLE h, const void* buffer,
                                                    win::DWORD length,
                                                    const win::OVERLAPPED* overlapped) {
  File* file = FindFile(h);
  if (file == nullptr) {
    Fail(win::ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((file->overlapped && overlapped == nullptr) || (buffer == nullptr && length > 0)) {
    Fail(win::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (bus_.FindInstance(file->instance) == nullptr) {
    Fail(win::ERROR_DEVICE_NOT_CONNECTED);
    return nullptr;
  }
  return file;
}

win::BOOL EmulatedSystem::Transfer(win::HANDLE h, win::LPOVERLAPPED overlapped, const void* buffer,
                                   win::DWORD length, std::uint8_t* landing, win::LPDWORD count,
                                   const char* what, FunctionRef<Attempt(File&)> attempt) {
  CatchUp();
  File* file = StartTransfer(h, buffer, length, overlapped);
  if (file == nullptr) {
    return win::FALSE;
  }
  // Known before the attempt: a write runs the bus's observers, which may change the table.
  const bool synchronous = !file->overlapped;
  win::OVERLAPPED local{};
  win::OVERLAPPED* ov = synchronous ? &local : overlapped;
  transfers_.Begin(ov);
  const Attempt outcome = attempt(*file);
  switch (outcome.kind) {
    case Attempt::Kind::Failed:
      return Fail(outcome.error);
    case Attempt::Kind::Done:
      transfers_.EndAtOnce(ov, win_common::kStatusSuccess, outcome.count);
      if (count != nullptr) {
        *count = outcome.count;
      }
      SetLastError(win::ERROR_SUCCESS);
      return win::TRUE;
    case Attempt::Kind::Pending:
      break;
  }
  transfers_.Pend(win_common::KeyOf(h), ov, landing, length, outcome.pendingMs);
  if (synchronous) {
    const TransferResult result = transfers_.Result(ov, true, what);
    if (count != nullptr) {
      *count = result.count;
    }
    return result.ok ? win::TRUE : Fail(result.error);
  }
  if (count != nullptr) {
    *count = 0;
  }
  return Fail(win::ERROR_IO_PENDING);
}

win::DWORD EmulatedSystem::Deliver(const File& file, std::uint8_t* buffer, win::DWORD length,
                                   std::span<const std::uint8_t> report) {
  const win::DWORD n = static_cast<win::DWORD>(std::min<std::size_t>(length, report.size()));
  if (n > 0) {
    std::memcpy(buffer, report.data(), n);
  }
  bus_.ReadCompleted(file.id, report.first(n));
  return n;
}

win::BOOL EmulatedSystem::ReadFile(win::HANDLE hFile, win::LPVOID lpBuffer,
                                   win::DWORD nNumberOfBytesToRead,
                                   win::LPDWORD lpNumberOfBytesRead,
                                   win::LPOVERLAPPED lpOverlapped) {
  auto* buffer = static_cast<std::uint8_t*>(lpBuffer);
  // A report that arrived before the read waits for it; otherwise the read waits for a report.
  return Transfer(hFile, lpOverlapped, lpBuffer, nNumberOfBytesToRead, buffer, lpNumberOfBytesRead,
                  "a ReadFile on a synchronous handle", [&](File& file) {
                    if (file.input.empty()) {
                      return Attempt::Pending(std::nullopt);
                    }
                    const std::vector<std::uint8_t> report = std::move(file.input.front());
                    file.input.pop_front();
                    return Attempt::Done(Deliver(file, buffer, nNumberOfBytesToRead, report));
                  });
}

win::BOOL EmulatedSystem::WriteFile(win::HANDLE hFile, win::LPCVOID lpBuffer,
                                    win::DWORD nNumberOfBytesToWrite,
                                    win::LPDWORD lpNumberOfBytesWritten,
                                    win::LPOVERLAPPED lpOverlapped) {
  // A write to a device that has gone fails at once (StartTransfer); nothing reaches the bus.
  // Otherwise the device model says whether the report was taken at once, later, or not at all.
  const auto* bytes = static_cast<const std::uint8_t*>(lpBuffer);
  return Transfer(hFile, lpOverlapped, lpBuffer, nNumberOfBytesToWrite, nullptr,
                  lpNumberOfBytesWritten, "a WriteFile on a synchronous handle", [&](File& file) {
                    const ModelReply reply =
                        bus_.Write(file.instance, std::span(bytes, nNumberOfBytesToWrite));
                    switch (reply.write.kind) {
                      case WriteOutcome::Kind::Fail:
                        return Attempt::Failed(reply.write.error);
                      case WriteOutcome::Kind::Complete:
                        return Attempt::Done(nNumberOfBytesToWrite);
                      case WriteOutcome::Kind::Pending:
                        break;
                    }
                    return Attempt::Pending(reply.write.pendingMs);
                  });
}

win::BOOL EmulatedSystem::GetOverlappedResult(win::HANDLE, win::LPOVERLAPPED lpOverlapped,
                                              win::LPDWORD lpNumberOfBytesTransferred,
                                              win::BOOL bWait) {
  CatchUp();
  if (lpOverlapped == nullptr) {
    return Fail(win::ERROR_INVALID_PARAMETER);
  }
  const TransferResult result =
      transfers_.Result(lpOverlapped, bWait != win::FALSE, "GetOverlappedResult(..., TRUE)");
  if (!result.going && lpNumberOfBytesTransferred != nullptr) {
    *lpNumberOfBytesTransferred = result.count;
  }
  return result.ok ? win::TRUE : Fail(result.error);
}

win::BOOL EmulatedSystem::CancelIoEx(win::HANDLE hFile, win::LPOVERLAPPED lpOverlapped) {
  CatchUp();
  if (FindFile(hFile) == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  if (!transfers_.Cancel(win_common::KeyOf(hFile), lpOverlapped)) {
    return Fail(win::ERROR_NOT_FOUND);
  }
  return win::TRUE;
}

win::BOOL EmulatedSystem::CloseHandle(win::HANDLE hObject) {
  CatchUp();
  if (FindFile(hObject) != nullptr) {
    // Closing the last handle cancels what is still in flight on it.
    transfers_.EndAll(win_common::KeyOf(hObject), win_common::kStatusCancelled);
  }
  if (objects_.Take(hObject)) {
    return win::TRUE;
  }
  ++invalid_closes_;
  return Fail(win::ERROR_INVALID_HANDLE);
}

}  // namespace sim
