// Whom an overlapped transfer tells that it started (its record's event cleared) or ended (the
// event set), in the worlds that keep their own transfers and events.
#pragma once

#include "platform/win/win_api.h"

namespace win_common {

class EventSignals {
 public:
  virtual ~EventSignals() = default;
  virtual void Signal(win::HANDLE event) = 0;
  virtual void Unsignal(win::HANDLE event) = 0;
};

}  // namespace win_common
