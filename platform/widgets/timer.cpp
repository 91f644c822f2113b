#include "platform/widgets/timer.h"

#include "platform/widgets/application_hooks.h"
#include "platform/win/win_api.h"

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
  if (ApplicationHooks* application = CurrentApplication()) {
    application->RegisterTimer(this);
  }
  Restart();
}

TTimer::~TTimer() {
  if (application_ != nullptr) {
    application_->UnregisterTimer(this);
  }
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) {
    return;  // a running timer keeps its countdown
  }
  enabled_ = enabled;
  Restart();
}

void TTimer::SetInterval(std::uint32_t interval) {
  if (interval == interval_) {
    return;  // the same interval keeps the countdown
  }
  interval_ = interval;
  Restart();
}

void TTimer::Restart() {
  // A stopped or re-timed timer loses the tick it had pending, as a killed system timer does.
  pending_ = false;
  if (!Running()) {
    return;
  }
  base_ = win::GetTickCount();
  due_ = base_ + interval_;
}

std::uint32_t TTimer::MsUntilDue(std::uint32_t now) const {
  if (!Running()) {
    return win::INFINITE;
  }
  if (pending_) {
    return 0;
  }
  // Unsigned differences keep this right across the wrap of the tick count.
  std::uint32_t elapsed = now - base_;
  return elapsed >= interval_ ? 0 : interval_ - elapsed;
}

void TTimer::Poll(std::uint32_t now) {
  if (!Running()) {
    return;
  }
  std::uint32_t elapsed = now - base_;
  if (elapsed < interval_) {
    return;
  }
  // However many intervals went by, one tick is pending; the next falls due at the next
  // multiple of the interval counted from the start.
  pending_ = true;
  base_ += (elapsed / interval_) * interval_;
  due_ = base_ + interval_;
}

void TTimer::DeliverTick() {
  if (!pending_) {
    return;
  }
  pending_ = false;
  // A handler may destroy the timer; the copy keeps the callable alive until it returns.
  TNotifyEvent handler = OnTimer;
  if (handler) {
    handler(this);
  }
}
