// The emulated system's clock as the program sees it (the tick count, sleeping, the message loop's
// next event), and the process's own paths.
#include <algorithm>
#include <cstring>

#include "sim/emulated_windows/emulated_system.h"

namespace sim {

win::DWORD EmulatedSystem::GetTickCount() {
  CatchUp();
  return clock_.TickCount();
}

void EmulatedSystem::Sleep(win::DWORD dwMilliseconds) {
  if (dwMilliseconds == win::INFINITE) {
    Deadlock("Sleep(INFINITE)");
  }
  clock_.Advance(dwMilliseconds);
}

win::DWORD EmulatedSystem::GetModuleFileNameA(win::HMODULE, win::LPSTR lpFilename,
                                              win::DWORD nSize) {
  const win::DWORD len = static_cast<win::DWORD>(module_path_.size());
  if (lpFilename == nullptr || nSize == 0) {
    Fail(win::ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (len < nSize) {
    std::memcpy(lpFilename, module_path_.c_str(), len + 1);
    SetLastError(win::ERROR_SUCCESS);
    return len;
  }
  // Truncated to the buffer, terminated, and the buffer's size returned.
  std::memcpy(lpFilename, module_path_.data(), nSize - 1);
  lpFilename[nSize - 1] = '\0';
  SetLastError(win::ERROR_INSUFFICIENT_BUFFER);
  return nSize;
}

win::DWORD EmulatedSystem::GetCurrentDirectoryA(win::DWORD nBufferLength, win::LPSTR lpBuffer) {
  const win::DWORD len = static_cast<win::DWORD>(current_directory_.size());
  if (lpBuffer == nullptr || nBufferLength <= len) {
    // Too small: nothing copied, the size needed (with the terminator) returned.
    return len + 1;
  }
  std::memcpy(lpBuffer, current_directory_.c_str(), len + 1);
  return len;
}

win::DWORD EmulatedSystem::NextEventIn() {
  CatchUp();
  const auto next = clock_.NextEventAt();
  if (!next) {
    return win::INFINITE;
  }
  const std::uint64_t now = clock_.Now();
  if (*next <= now) {
    return 0;
  }
  return static_cast<win::DWORD>(std::min<std::uint64_t>(*next - now, win::INFINITE - 1));
}

void EmulatedSystem::WaitForEvents(win::DWORD maxMs) {
  clock_.WaitForEvents(maxMs);
}

}  // namespace sim
