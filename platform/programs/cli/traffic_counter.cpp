#include "platform/programs/cli/traffic_counter.h"

#include <cstdint>

#include "protocol/packets.h"

namespace cli {

win::BOOL TrafficCounter::WriteFile(win::HANDLE hFile, win::LPCVOID lpBuffer,
                                    win::DWORD nNumberOfBytesToWrite,
                                    win::LPDWORD lpNumberOfBytesWritten,
                                    win::LPOVERLAPPED lpOverlapped) {
  if (lpBuffer != nullptr && nNumberOfBytesToWrite == static_cast<win::DWORD>(ReportLength)) {
    const std::uint32_t code =
        GetU32(static_cast<const std::uint8_t*>(lpBuffer) + ReportCodeOffset);
    packets_ += code == CmdWriteApplication || code == CmdContinuation ? 1 : 0;
    rewinds_ += code == CmdRewind ? 1 : 0;
    // Every exchange starts with its request; the start command is no exchange.
    gave_up_ = gave_up_ && code == CmdStartApplication;
  }
  const win::BOOL ok = world_.WriteFile(hFile, lpBuffer, nNumberOfBytesToWrite,
                                        lpNumberOfBytesWritten, lpOverlapped);
  if (!ok) {
    const win::DWORD error = world_.GetLastError();
    failed_writes_ += error != win::ERROR_IO_PENDING ? 1 : 0;
    refused_as_held_ = refused_as_held_ || error == win::ERROR_SHARING_VIOLATION;
  }
  return ok;
}

win::BOOL TrafficCounter::ReadFile(win::HANDLE hFile, win::LPVOID lpBuffer,
                                   win::DWORD nNumberOfBytesToRead,
                                   win::LPDWORD lpNumberOfBytesRead,
                                   win::LPOVERLAPPED lpOverlapped) {
  const win::BOOL ok =
      world_.ReadFile(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
  if (!ok && world_.GetLastError() == win::ERROR_SHARING_VIOLATION) {
    refused_as_held_ = true;
  }
  return ok;
}

}  // namespace cli
