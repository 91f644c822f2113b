// A timer whose ticks are delivered by the message loop, with Windows' rules: a tick falls due
// every interval from the moment the timer was last started; at most one tick is pending; enabling
// a running timer or setting the interval it already has does not restart its countdown; a changed
// interval or a stopped timer starts a new one; disabling a timer drops its pending tick.
#pragma once

#include <cstdint>

#include "platform/widgets/classes.h"

class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  std::uint32_t Interval() const { return interval_; }
  void SetInterval(std::uint32_t interval);
  TNotifyEvent OnTimer;

  // For the message loop: the tick count at which the next tick falls due (valid while enabled
  // with a non-zero interval), and whether one tick is pending.
  std::uint32_t DueTick() const { return due_; }
  bool TickPending() const { return pending_; }
  // Marks a due tick pending and moves the next due time past now (the loop calls this).
  void Poll(std::uint32_t now);
  // Takes the pending tick and runs OnTimer (the loop calls this).
  void DeliverTick();

 private:
  void Restart();
  bool enabled_ = true;
  std::uint32_t interval_ = 1000;
  std::uint32_t due_ = 0;
  bool pending_ = false;
};
