/*
 * Keeps a flag under a mutex and wakes waiters through a condition variable; waiting for the
 * signal and taking it are separate steps.
 */
#include "platform/win/common/event_object.h"

#include <chrono>

namespace win_common {

void EventObject::Set() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  changed_.notify_all();
}

void EventObject::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

bool EventObject::Signalled() {
  std::lock_guard lock(mutex_);
  return signalled_;
}

bool EventObject::TryAcquire() {
  std::lock_guard lock(mutex_);
  if (!signalled_) {
    return false;
  }
  // Still under the lock of the test above, so one auto-reset signal satisfies one taker.
  if (!manual_reset_) {
    signalled_ = false;
  }
  return true;
}

bool EventObject::AwaitSignalled(win::DWORD ms) {
  std::unique_lock lock(mutex_);
  auto signalled = [this] { return signalled_; };
  if (ms == win::INFINITE) {
    changed_.wait(lock, signalled);
    return true;
  }
  // The predicate absorbs spurious wakeups; with ms 0 this just reports the flag.
  return changed_.wait_for(lock, std::chrono::milliseconds(ms), signalled);
}

}  // namespace win_common
