/*
 * Reads the command code of outgoing reports, passes the transfers on with their arguments
 * unchanged, and notes how they were answered. The tallies of packets and rewinds are taken before
 * the write, so they include refused ones, while the start command counts only once the world has
 * taken it.
 */
#include "platform/programs/cli/traffic_counter.h"

#include <cstdint>

#include "protocol/packets.h"

namespace cli {

win::BOOL TrafficCounter::WriteFile(win::HANDLE hFile, win::LPCVOID lpBuffer,
                                    win::DWORD nNumberOfBytesToWrite,
                                    win::LPDWORD lpNumberOfBytesWritten,
                                    win::LPOVERLAPPED lpOverlapped) {
  std::uint32_t code = 0;
  // Only a buffer of exactly one report's length is decoded; other writes are still passed on and
  // can still count as failed.
  if (lpBuffer != nullptr && nNumberOfBytesToWrite == static_cast<win::DWORD>(ReportLength)) {
    code = GetU32(static_cast<const std::uint8_t*>(lpBuffer) + ReportCodeOffset);
    packets_ += code == CmdWriteApplication || code == CmdContinuation ? 1 : 0;
    rewinds_ += code == CmdRewind ? 1 : 0;
    // Every exchange starts with its request; the start command is no exchange.
    gave_up_ = gave_up_ && code == CmdStartApplication;
  }
  const win::BOOL ok = world_.WriteFile(hFile, lpBuffer, nNumberOfBytesToWrite,
                                        lpNumberOfBytesWritten, lpOverlapped);
  // Fetched right after the write, before another call can replace it. A pending error means that
  // the overlapped write is under way, so below it is no failure and counts as sent.
  const win::DWORD error = ok ? win::ERROR_SUCCESS : world_.GetLastError();
  if (!ok) {
    failed_writes_ += error != win::ERROR_IO_PENDING ? 1 : 0;
    refused_as_held_ = refused_as_held_ || error == win::ERROR_SHARING_VIOLATION;
  }
  start_sent_ =
      start_sent_ || (code == CmdStartApplication && (ok || error == win::ERROR_IO_PENDING));
  return ok;
}

win::BOOL TrafficCounter::ReadFile(win::HANDLE hFile, win::LPVOID lpBuffer,
                                   win::DWORD nNumberOfBytesToRead,
                                   win::LPDWORD lpNumberOfBytesRead,
                                   win::LPOVERLAPPED lpOverlapped) {
  const win::BOOL ok =
      world_.ReadFile(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
  // The last error means something only after a failed call, hence the test of ok first.
  if (!ok && world_.GetLastError() == win::ERROR_SHARING_VIOLATION) {
    refused_as_held_ = true;
  }
  return ok;
}

}  // namespace cli
