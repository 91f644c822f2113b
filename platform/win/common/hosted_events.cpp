// Events, the same in every world that is not Windows: manual- and auto-reset, the handle checks,
// and waits whose limit is measured on the world's clock. Only the waiting itself is the world's
// (AwaitSignal): moving a transfer that would set the event, or the virtual clock.
#include "platform/win/common/hosted_system.h"

namespace win_common {

std::shared_ptr<EventObject> HostedSystem::FindEvent(win::HANDLE handle) {
  auto* event = events_.Find<std::shared_ptr<EventObject>>(handle);
  return event == nullptr ? nullptr : *event;
}

void HostedSystem::Signal(win::HANDLE event) {
  if (const auto object = FindEvent(event)) {
    object->Set();
  }
}

void HostedSystem::Unsignal(win::HANDLE event) {
  if (const auto object = FindEvent(event)) {
    object->Reset();
  }
}

win::HANDLE HostedSystem::CreateEventA(win::LPSECURITY_ATTRIBUTES /*lpEventAttributes*/,
                                       win::BOOL bManualReset, win::BOOL bInitialState,
                                       win::LPCSTR lpName) {
  CatchUp();
  if (lpName != nullptr) {
    // A named event is an object other processes may open; nothing here shares one.
    Fail(win::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(win::ERROR_SUCCESS);
  return events_.Add(
      std::make_shared<EventObject>(bManualReset != win::FALSE, bInitialState != win::FALSE));
}

win::BOOL HostedSystem::ResetEvent(win::HANDLE hEvent) {
  return MarkEvent(hEvent, false);
}

win::BOOL HostedSystem::SetEvent(win::HANDLE hEvent) {
  return MarkEvent(hEvent, true);
}

win::BOOL HostedSystem::MarkEvent(win::HANDLE hEvent, bool signalled) {
  CatchUp();
  const auto event = FindEvent(hEvent);
  if (event == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  if (signalled) {
    event->Set();
  } else {
    event->Reset();
  }
  return win::TRUE;
}

win::DWORD HostedSystem::WaitForSingleObject(win::HANDLE hHandle, win::DWORD dwMilliseconds) {
  CatchUp();
  // Held here, so the event outlives a close made while the wait goes on (a transfer's end, a
  // callback on the clock).
  const std::shared_ptr<EventObject> event = FindEvent(hHandle);
  if (event == nullptr) {
    Fail(win::ERROR_INVALID_HANDLE);
    return win::WAIT_FAILED;
  }
  const std::uint64_t start = WaitClockMs();
  for (;;) {
    if (event->TryAcquire()) {
      return win::WAIT_OBJECT_0;
    }
    win::DWORD remaining = win::INFINITE;
    if (dwMilliseconds != win::INFINITE) {
      const std::uint64_t elapsed = WaitClockMs() - start;
      remaining = elapsed >= dwMilliseconds ? 0 : dwMilliseconds - static_cast<win::DWORD>(elapsed);
    }
    // Even a wait of no time gives the world its chance: a transfer pending with this event
    // moves only when someone asks about it.
    AwaitSignal(hHandle, *event, remaining);
    if (remaining == 0) {
      return event->TryAcquire() ? win::WAIT_OBJECT_0 : win::WAIT_TIMEOUT;
    }
  }
}

bool HostedSystem::CloseEvent(win::HANDLE handle) {
  return events_.Take(handle).has_value();
}

}  // namespace win_common
