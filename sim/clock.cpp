#include "sim/clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace sim {

namespace {
std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

Clock::Clock(ClockKind kind, win::DWORD startTick) : kind_(kind), start_tick_(startTick) {
  if (kind_ == ClockKind::Real) {
    real_origin_ns_ = SteadyNs();
  }
}

std::uint64_t Clock::Now() const {
  if (kind_ == ClockKind::Virtual) {
    return virtual_now_;
  }
  return static_cast<std::uint64_t>((SteadyNs() - real_origin_ns_) / 1000000);
}

win::DWORD Clock::TickCount() const {
  return static_cast<win::DWORD>(start_tick_ + static_cast<win::DWORD>(Now()));
}

Clock::EventId Clock::At(std::uint64_t atMs, Action action) {
  EventId id = next_id_++;
  events_.emplace(std::make_pair(atMs, id), std::move(action));
  when_.emplace(id, atMs);
  return id;
}

void Clock::Cancel(EventId id) {
  auto it = when_.find(id);
  if (it == when_.end()) {
    return;
  }
  events_.erase(std::make_pair(it->second, id));
  when_.erase(it);
}

std::optional<std::uint64_t> Clock::NextEventAt() const {
  if (events_.empty()) {
    return std::nullopt;
  }
  return events_.begin()->first.first;
}

bool Clock::RunOneDue() {
  if (events_.empty() || events_.begin()->first.first > Now()) {
    return false;
  }
  auto it = events_.begin();
  // Taken out before it runs: the action may schedule or cancel events itself.
  Action action = std::move(it->second);
  when_.erase(it->first.second);
  events_.erase(it);
  action();
  return true;
}

void Clock::RunDue() {
  while (RunOneDue()) {
  }
}

void Clock::MoveTo(std::uint64_t t) {
  if (kind_ == ClockKind::Virtual) {
    virtual_now_ = std::max(virtual_now_, t);
    return;
  }
  // Until millisecond t begins, rather than t - Now() milliseconds from this moment: Now() drops
  // the part of the current millisecond already gone, which a sleep of whole milliseconds would
  // add to every wait (a 1 ms answer would take up to 2).
  if (t > Now()) {
    const std::chrono::nanoseconds at(real_origin_ns_ + static_cast<std::int64_t>(t) * 1000000);
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(at)));
  }
}

void Clock::Advance(std::uint64_t ms) {
  const std::uint64_t target = Now() + ms;
  RunDue();
  for (;;) {
    auto next = NextEventAt();
    if (!next || *next > target) {
      break;
    }
    MoveTo(*next);
    RunDue();
  }
  MoveTo(target);
  RunDue();
}

void Clock::WaitForEvents(std::uint64_t maxMs) {
  RunDue();
  const std::uint64_t now = Now();
  std::uint64_t until = maxMs == win::INFINITE ? UINT64_MAX : now + maxMs;
  if (auto next = NextEventAt()) {
    until = std::min(until, *next);
  }
  if (until == UINT64_MAX) {
    // Nothing will ever happen in this world by itself; a real clock still must not spin.
    if (kind_ == ClockKind::Real) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return;
  }
  MoveTo(until);
  RunDue();
}

bool Clock::AdvanceUntil(const std::function<bool()>& done, std::optional<std::uint64_t> maxMs) {
  // No deadline is the farthest one.
  const std::uint64_t deadline = maxMs ? Now() + *maxMs : UINT64_MAX;
  for (;;) {
    RunDue();
    if (done()) {
      return true;
    }
    const std::uint64_t now = Now();
    if (maxMs && now >= deadline) {
      return false;
    }
    auto next = NextEventAt();
    if (!next && !maxMs) {
      return false;
    }
    std::uint64_t until = deadline;
    if (next) {
      until = std::min(until, *next);
    }
    if (kind_ == ClockKind::Real) {
      // A real wait is sliced so that a slow machine does not oversleep a deadline by much.
      until = std::min(until, now + 10);
    }
    MoveTo(until);
  }
}

}  // namespace sim
