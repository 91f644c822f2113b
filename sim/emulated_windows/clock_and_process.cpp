// The emulated system's clock as the program sees it (the tick count, sleeping, waits for an
// event, the message loop's next event), and the process's own paths.
#include <algorithm>

#include "platform/win/common/process_paths.h"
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

std::uint64_t EmulatedSystem::WaitClockMs() {
  return clock_.Now();
}

void EmulatedSystem::AwaitSignal(win::HANDLE /*handle*/, win_common::EventObject& event,
                                 win::DWORD ms) {
  std::optional<std::uint64_t> limit;
  if (ms != win::INFINITE) {
    limit = ms;
  }
  // The clock runs until what is scheduled sets the event; a wait that nothing can end stops the
  // run loudly.
  if (!clock_.AdvanceUntil([&event] { return event.Signalled(); }, limit) && !limit) {
    Deadlock("WaitForSingleObject(..., INFINITE)");
  }
}

win::DWORD EmulatedSystem::GetModuleFileNameA(win::HMODULE, win::LPSTR lpFilename,
                                              win::DWORD nSize) {
  const win_common::CopiedName copied = win_common::CopyModuleName(module_path_, lpFilename, nSize);
  SetLastError(copied.error);
  return copied.length;
}

win::DWORD EmulatedSystem::GetCurrentDirectoryA(win::DWORD nBufferLength, win::LPSTR lpBuffer) {
  return win_common::CopyDirectoryName(current_directory_, lpBuffer, nBufferLength);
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
