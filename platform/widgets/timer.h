// A timer whose ticks are delivered by the message loop, with Windows' rules: a tick falls due
// every interval from the moment the timer was last started; at most one tick is pending; enabling
// a running timer or setting the interval it already has does not restart its countdown; a changed
// interval or a stopped timer starts a new one; disabling a timer drops its pending tick.
#pragma once

#include <cstdint>

#include "platform/widgets/classes.h"

class ApplicationHooks;
class TApplication;

class TTimer : public TComponent {
 public:
  // Starts enabled with a 1000 ms interval, counting from now on the world's clock (so a world
  // must be installed), and is polled by the application object that exists at that moment.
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
  // Milliseconds from now until a tick falls due: 0 when one is pending or overdue, INFINITE
  // (0xFFFFFFFF) when the timer is stopped or has no interval.
  std::uint32_t MsUntilDue(std::uint32_t now) const;
  bool Running() const { return enabled_ && interval_ != 0; }
  // Marks a due tick pending and moves the next due time past now (the loop calls this).
  void Poll(std::uint32_t now);
  // Takes the pending tick and runs OnTimer (the loop calls this).
  void DeliverTick();

 private:
  friend class TApplication;
  void Restart();
  ApplicationHooks* application_ = nullptr;  // the loop that polls this timer
  bool enabled_ = true;
  std::uint32_t interval_ = 1000;
  std::uint32_t base_ = 0;  // the start, or the last multiple of the interval passed since
  std::uint32_t due_ = 0;
  bool pending_ = false;
};
