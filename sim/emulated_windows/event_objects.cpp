// Events of the emulated system: manual- and auto-reset, and waits that move the virtual clock
// until the event is set (a wait that nothing can end stops the run loudly).
#include "sim/emulated_windows/emulated_system.h"

namespace sim {

void EmulatedSystem::Signal(win::HANDLE hEvent) {
  if (Event* e = FindEvent(hEvent)) {
    e->signalled = true;
  }
}

void EmulatedSystem::Unsignal(win::HANDLE hEvent) {
  if (Event* e = FindEvent(hEvent)) {
    e->signalled = false;
  }
}

win::HANDLE EmulatedSystem::CreateEventA(win::LPSECURITY_ATTRIBUTES, win::BOOL bManualReset,
                                         win::BOOL bInitialState, win::LPCSTR lpName) {
  CatchUp();
  if (lpName != nullptr) {
    // A named event is an object other processes may open; the machine has no other process.
    Fail(win::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(win::ERROR_SUCCESS);
  return objects_.Add(Event{bManualReset != win::FALSE, bInitialState != win::FALSE});
}

win::BOOL EmulatedSystem::ResetEvent(win::HANDLE hEvent) {
  return MarkEvent(hEvent, false);
}

win::BOOL EmulatedSystem::SetEvent(win::HANDLE hEvent) {
  return MarkEvent(hEvent, true);
}

win::BOOL EmulatedSystem::MarkEvent(win::HANDLE hEvent, bool signalled) {
  CatchUp();
  Event* e = FindEvent(hEvent);
  if (e == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  e->signalled = signalled;
  return win::TRUE;
}

win::DWORD EmulatedSystem::WaitForSingleObject(win::HANDLE hHandle, win::DWORD dwMilliseconds) {
  CatchUp();
  if (FindEvent(hHandle) == nullptr) {
    Fail(win::ERROR_INVALID_HANDLE);
    return win::WAIT_FAILED;
  }
  auto signalled = [this, hHandle] {
    const Event* event = FindEvent(hHandle);
    return event != nullptr && event->signalled;
  };
  std::optional<std::uint64_t> limit;
  if (dwMilliseconds != win::INFINITE) {
    limit = dwMilliseconds;
  }
  if (!clock_.AdvanceUntil(signalled, limit)) {
    if (!limit) {
      Deadlock("WaitForSingleObject(..., INFINITE)");
    }
    return win::WAIT_TIMEOUT;
  }
  Event* e = FindEvent(hHandle);
  if (!e->manualReset) {
    e->signalled = false;
  }
  return win::WAIT_OBJECT_0;
}

}  // namespace sim
