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
  const EventId id = next_id_++;
  std::uint32_t slot = 0;
  if (free_slots_.empty()) {
    slot = static_cast<std::uint32_t>(actions_.size());
    actions_.push_back(std::move(action));
  } else {
    slot = free_slots_.back();
    free_slots_.pop_back();
    actions_[slot] = std::move(action);
  }
  queue_.push_back({atMs, id, slot});
  std::push_heap(queue_.begin(), queue_.end(), RunsAfter);
  return id;
}

void Clock::Cancel(EventId id) {
  auto it = std::find_if(queue_.begin(), queue_.end(), [id](const Due& d) { return d.id == id; });
  if (it == queue_.end()) {
    return;
  }
  const std::uint32_t slot = it->slot;
  *it = queue_.back();
  queue_.pop_back();
  std::make_heap(queue_.begin(), queue_.end(), RunsAfter);
  // What the action holds goes now, as the event does (after the bookkeeping: letting it go may
  // run code that schedules).
  Action gone = std::move(actions_[slot]);
  free_slots_.push_back(slot);
}

std::optional<std::uint64_t> Clock::NextEventAt() const {
  if (queue_.empty()) {
    return std::nullopt;
  }
  return queue_.front().at;
}

Clock::Action Clock::TakeFirst() {
  std::pop_heap(queue_.begin(), queue_.end(), RunsAfter);
  const std::uint32_t slot = queue_.back().slot;
  queue_.pop_back();
  Action action = std::move(actions_[slot]);
  free_slots_.push_back(slot);
  return action;
}

bool Clock::RunOneDue() {
  if (queue_.empty() || queue_.front().at > Now()) {
    return false;
  }
  // Taken out before it runs: the action may schedule or cancel events itself.
  Action action = TakeFirst();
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
