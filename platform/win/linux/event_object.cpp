/*
 * Keeps an event as a flag under a mutex; every change or test of the flag holds that lock, so a
 * waiter cannot miss a Set.
 */
#include "platform/win/linux/event_object.h"

#include <chrono>

namespace linux_win {

void EventObject::Set() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  // Wakes all waiters, but on an auto-reset event the first clears the flag and the rest wait on.
  changed_.notify_all();
}

void EventObject::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

bool EventObject::TryAcquire() {
  std::lock_guard lock(mutex_);
  if (!signalled_) {
    return false;
  }
  if (!manual_reset_) {
    signalled_ = false;
  }
  return true;
}

bool EventObject::Acquire(win::DWORD ms) {
  std::unique_lock lock(mutex_);
  auto signalled = [this] { return signalled_; };
  if (ms == win::INFINITE) {
    changed_.wait(lock, signalled);
  } else if (!changed_.wait_for(lock, std::chrono::milliseconds(ms), signalled)) {
    return false;
  }
  if (!manual_reset_) {
    signalled_ = false;
  }
  return true;
}

}  // namespace linux_win
