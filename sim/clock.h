// The one clock of an emulated world, and the schedule of the world's events (device answers,
// plugs, unplugs, completions) that take effect at their time.
//
// A virtual clock moves only when the world says so: running code costs nothing, Sleep moves it by
// exactly the time asked, a wait jumps to the next event. A real clock follows the machine's steady
// clock and really sleeps. Either way, events run only from the calls below, on the caller's
// thread, so the world stays single-threaded.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/win/win_api.h"
#include "sim/inline_action.h"

namespace sim {

enum class ClockKind { Virtual, Real };

class Clock {
 public:
  using Action = InlineAction;
  using EventId = std::uint64_t;

  // startTick is what GetTickCount answers at the clock's birth (tests start just below the wrap).
  Clock(ClockKind kind, win::DWORD startTick);
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  bool IsVirtual() const { return kind_ == ClockKind::Virtual; }
  // Milliseconds since the clock was made.
  std::uint64_t Now() const;
  // The 32-bit tick count of the world; it wraps as Windows' does.
  win::DWORD TickCount() const;

  // Schedules action at world time atMs (a time already past means "as soon as possible").
  // Events due at the same moment run in the order they were scheduled.
  EventId At(std::uint64_t atMs, Action action);
  EventId After(std::uint64_t delayMs, Action action) {
    return At(Now() + delayMs, std::move(action));
  }
  void Cancel(EventId id);
  // World time of the next scheduled event, if any.
  std::optional<std::uint64_t> NextEventAt() const;
  std::size_t PendingEvents() const { return queue_.size(); }

  // Runs every event that is due now, including those that fall due while running.
  void RunDue();
  // Lets ms milliseconds pass, running each event at its time (Sleep, the cost of a poll).
  void Advance(std::uint64_t ms);
  // Runs what is due, then lets time pass until the next event or maxMs, whichever comes first,
  // and runs what fell due (an idle message loop).
  void WaitForEvents(std::uint64_t maxMs);
  // Lets time pass, running events, until done() holds or maxMs have passed (nullopt: no limit).
  // Returns done(). Without a limit and with nothing scheduled, done() can never change: returns
  // false at once instead of blocking for ever.
  bool AdvanceUntil(const std::function<bool()>& done, std::optional<std::uint64_t> maxMs);

 private:
  // Moves a virtual clock to t (never backwards); a real clock sleeps until t.
  void MoveTo(std::uint64_t t);
  // Runs the first event if it is due; false when none is.
  bool RunOneDue();

  // An event in the queue: its time, its id (the order of scheduling), and where its action is.
  struct Due {
    std::uint64_t at = 0;
    EventId id = 0;
    std::uint32_t slot = 0;
  };
  // The heap's order: the earliest time first, and of the same time, the first scheduled.
  static bool RunsAfter(const Due& a, const Due& b) {
    return a.at != b.at ? a.at > b.at : a.id > b.id;
  }
  // Removes the queue's first event and frees its slot; returns its action.
  Action TakeFirst();

  ClockKind kind_;
  win::DWORD start_tick_;
  std::uint64_t virtual_now_ = 0;
  std::int64_t real_origin_ns_ = 0;
  // The pending events as a heap by (time, id), and their actions in slots used again once an
  // event has run or been cancelled: after the first few events, scheduling allocates nothing.
  std::vector<Due> queue_;
  std::vector<Action> actions_;
  std::vector<std::uint32_t> free_slots_;
  EventId next_id_ = 1;
};

}  // namespace sim
