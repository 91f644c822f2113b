// Reads, writes, their results, cancellation and closing, the same in every world that is not
// Windows: the handle checks, the counts and the last error around the shared transfer engine. A
// world gives its device files (FileOpenedOverlapped, CloseFile) and its engine (Transfers); what
// a transfer does on its device is the engine's hooks'.
#include "platform/win/common/hosted_system.h"

#include "platform/win/common/overlapped_transfers.h"
#include "platform/win/common/status_codes.h"

namespace win_common {

namespace {

// What a transfer call leaves in the caller's count and last error; its value to return.
win::BOOL Leave(HostedSystem& system, const TransferResult& result, win::LPDWORD count) {
  if (count != nullptr) {
    *count = result.count;
  }
  system.SetLastError(result.error);
  return result.ok;
}

}  // namespace

win::BOOL HostedSystem::ReadFile(win::HANDLE hFile, win::LPVOID lpBuffer,
                                 win::DWORD nNumberOfBytesToRead, win::LPDWORD lpNumberOfBytesRead,
                                 win::LPOVERLAPPED lpOverlapped) {
  CatchUp();
  const std::optional<bool> overlapped = FileOpenedOverlapped(hFile);
  if (!overlapped) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  if (lpNumberOfBytesRead != nullptr) {
    *lpNumberOfBytesRead = 0;
  }
  return Leave(*this,
               Transfers().Read(KeyOf(hFile), *overlapped, lpOverlapped,
                                static_cast<std::uint8_t*>(lpBuffer), nNumberOfBytesToRead,
                                "a ReadFile on a synchronous handle"),
               lpNumberOfBytesRead);
}

win::BOOL HostedSystem::WriteFile(win::HANDLE hFile, win::LPCVOID lpBuffer,
                                  win::DWORD nNumberOfBytesToWrite,
                                  win::LPDWORD lpNumberOfBytesWritten,
                                  win::LPOVERLAPPED lpOverlapped) {
  CatchUp();
  const std::optional<bool> overlapped = FileOpenedOverlapped(hFile);
  if (!overlapped) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  if (lpNumberOfBytesWritten != nullptr) {
    *lpNumberOfBytesWritten = 0;
  }
  return Leave(*this,
               Transfers().Write(KeyOf(hFile), *overlapped, lpOverlapped,
                                 static_cast<const std::uint8_t*>(lpBuffer), nNumberOfBytesToWrite,
                                 "a WriteFile on a synchronous handle"),
               lpNumberOfBytesWritten);
}

win::BOOL HostedSystem::GetOverlappedResult(win::HANDLE hFile, win::LPOVERLAPPED lpOverlapped,
                                            win::LPDWORD lpNumberOfBytesTransferred,
                                            win::BOOL bWait) {
  CatchUp();
  // As Windows does, the answer is the record's: the handle is not looked at (the record of a
  // transfer its handle's close ended tells of the cancellation). A missing record, which Windows
  // would follow, is refused.
  static_cast<void>(hFile);
  if (lpOverlapped == nullptr) {
    return Fail(win::ERROR_INVALID_PARAMETER);
  }
  const TransferResult result =
      Transfers().Result(lpOverlapped, bWait != win::FALSE, "GetOverlappedResult(..., TRUE)");
  // While the transfer goes on there is no count to give; Windows leaves the caller's alone.
  if (lpNumberOfBytesTransferred != nullptr && !result.going) {
    *lpNumberOfBytesTransferred = result.count;
  }
  SetLastError(result.error);
  return result.ok;
}

win::BOOL HostedSystem::CancelIoEx(win::HANDLE hFile, win::LPOVERLAPPED lpOverlapped) {
  CatchUp();
  if (!FileOpenedOverlapped(hFile)) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  if (!Transfers().Cancel(KeyOf(hFile), lpOverlapped)) {
    return Fail(win::ERROR_NOT_FOUND);
  }
  return win::TRUE;
}

win::BOOL HostedSystem::CloseHandle(win::HANDLE hObject) {
  CatchUp();
  // Windows ends the transfers of a closed handle as cancelled; their events are set while the
  // file is still in its table. A device-information set is no kernel object
  // (SetupDiDestroyDeviceInfoList releases it) and is not closed here.
  if (FileOpenedOverlapped(hObject)) {
    Transfers().EndAll(KeyOf(hObject), kStatusCancelled);
  }
  if (CloseFile(hObject) || CloseEvent(hObject)) {
    return win::TRUE;
  }
  ++invalid_closes_;
  return Fail(win::ERROR_INVALID_HANDLE);
}

}  // namespace win_common
