// Reads, writes, their results, cancellation and the closing of device handles: the calls, which
// hand the transfer to the shared engine; the attempts and waits are in overlapped_io.cpp.
#include <cstring>
#include <span>
#include <utility>

#include "platform/win/common/status_codes.h"
#include "sim/emulated_windows/emulated_system.h"

namespace sim {

win::BOOL EmulatedSystem::Transfer(win::HANDLE h, win::LPDWORD count,
                                   FunctionRef<win_common::TransferResult(const File&)> start) {
  CatchUp();
  const File* file = FindFile(h);
  if (file == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  if (count != nullptr) {
    *count = 0;
  }
  const win_common::TransferResult result = start(*file);
  if (count != nullptr) {
    *count = result.count;
  }
  SetLastError(result.error);
  return result.ok;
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
  return Transfer(hFile, lpNumberOfBytesRead, [&](const File& file) {
    return transfers_.Read(win_common::KeyOf(hFile), file.overlapped, lpOverlapped,
                           static_cast<std::uint8_t*>(lpBuffer), nNumberOfBytesToRead,
                           "a ReadFile on a synchronous handle");
  });
}

win::BOOL EmulatedSystem::WriteFile(win::HANDLE hFile, win::LPCVOID lpBuffer,
                                    win::DWORD nNumberOfBytesToWrite,
                                    win::LPDWORD lpNumberOfBytesWritten,
                                    win::LPOVERLAPPED lpOverlapped) {
  return Transfer(hFile, lpNumberOfBytesWritten, [&](const File& file) {
    return transfers_.Write(win_common::KeyOf(hFile), file.overlapped, lpOverlapped,
                            static_cast<const std::uint8_t*>(lpBuffer), nNumberOfBytesToWrite,
                            "a WriteFile on a synchronous handle");
  });
}

win::BOOL EmulatedSystem::GetOverlappedResult(win::HANDLE, win::LPOVERLAPPED lpOverlapped,
                                              win::LPDWORD lpNumberOfBytesTransferred,
                                              win::BOOL bWait) {
  CatchUp();
  if (lpOverlapped == nullptr) {
    return Fail(win::ERROR_INVALID_PARAMETER);
  }
  const win_common::TransferResult result =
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
  if (objects_.Take(hObject) || CloseEvent(hObject)) {
    return win::TRUE;
  }
  ++invalid_closes_;
  return Fail(win::ERROR_INVALID_HANDLE);
}

}  // namespace sim
