// Windows' event objects: manual-reset events stay signalled until reset, auto-reset events
// release one wait and reset themselves. Another thread may set an event while the window's
// thread waits on it (a world whose device answers on a thread of its own).
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/win/win_api.h"

namespace win_common {

class EventObject {
 public:
  EventObject(bool manualReset, bool initialState)
      : manual_reset_(manualReset), signalled_(initialState) {}

  void Set();
  void Reset();
  bool Signalled();
  // Takes the signal if the event is signalled (an auto-reset event resets itself); true if it was.
  bool TryAcquire();
  // Waits up to ms (INFINITE: for ever) for another thread to set the event, without taking the
  // signal; true if it is signalled.
  bool AwaitSignalled(win::DWORD ms);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const bool manual_reset_;
  bool signalled_;
};

}  // namespace win_common
