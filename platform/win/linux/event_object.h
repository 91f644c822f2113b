// Windows' event objects: manual-reset events stay signalled until reset, auto-reset events
// release one wait and reset themselves. Another thread may set an event while the window's
// thread waits on it.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/win/common/event_signals.h"
#include "platform/win/win_api.h"

namespace linux_win {

class EventObject {
 public:
  EventObject(bool manualReset, bool initialState)
      : manual_reset_(manualReset), signalled_(initialState) {}

  void Set();
  void Reset();
  // Takes the signal if the event is signalled (an auto-reset event resets itself); true if it was.
  bool TryAcquire();
  // Waits up to ms (INFINITE: for ever) for the signal and takes it; true if it came.
  bool Acquire(win::DWORD ms);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const bool manual_reset_;
  bool signalled_;
};

using win_common::EventSignals;

}  // namespace linux_win
