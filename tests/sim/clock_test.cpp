// The clock rules of the emulated world, through the Windows API where the system would use them.
#include "sim/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/win_api.h"
#include "sim/bus.h"
#include "sim/emulated_windows/emulated_system.h"

namespace sim {
namespace {

constexpr win::DWORD kNearWrap = 0xFFFFFFFFu - 20000u;

TEST(VirtualClock, SleepAdvancesExactlyAndTickCountWraps) {
  Clock clock(ClockKind::Virtual, kNearWrap);
  Bus bus(clock);
  EmulatedSystem system(clock, bus, "C:\\u.exe", "C:\\");
  win::InstallSystem(&system);

  const win::DWORD start = win::GetTickCount();
  EXPECT_EQ(start, kNearWrap);
  // Code and GetTickCount cost nothing.
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(win::GetTickCount(), start);
  }
  win::Sleep(7);
  EXPECT_EQ(win::GetTickCount() - start, 7u);
  win::Sleep(25000);  // across the 32-bit wrap
  EXPECT_LT(win::GetTickCount(), start);
  EXPECT_EQ(static_cast<win::DWORD>(win::GetTickCount() - start), 25007u);
  EXPECT_EQ(clock.Now(), 25007u);
}

TEST(VirtualClock, EventsRunAtTheirTimeDuringSleepInTheOrderGiven) {
  Clock clock(ClockKind::Virtual, 0);
  std::vector<std::string> log;
  auto note = [&](std::string what) {
    return [&, what] { log.push_back(what + "@" + std::to_string(clock.Now())); };
  };
  clock.At(30, note("c"));
  clock.At(10, note("a1"));
  clock.At(10, note("a2"));
  clock.At(10, note("a3"));
  clock.At(20, [&] {
    log.push_back("b@" + std::to_string(clock.Now()));
    clock.After(0, note("b-follow"));  // scheduled for now: runs before time moves on
  });
  clock.Advance(25);
  EXPECT_EQ(log, (std::vector<std::string>{"a1@10", "a2@10", "a3@10", "b@20", "b-follow@20"}));
  EXPECT_EQ(clock.Now(), 25u);
  clock.Advance(5);
  EXPECT_EQ(log.back(), "c@30");
}

TEST(VirtualClock, CancelledEventNeverRuns) {
  Clock clock(ClockKind::Virtual, 0);
  int runs = 0;
  auto id = clock.At(5, [&] { ++runs; });
  clock.At(6, [&] { runs += 10; });
  clock.Cancel(id);
  clock.Advance(10);
  EXPECT_EQ(runs, 10);
}

// Many events, most of them at the same few moments, some cancelled from anywhere in the schedule
// (some twice), one cancelled by an event of the same moment: the rest run at their time, and of
// the same time in the order they were scheduled. Two rounds, the second on what the first left.
TEST(VirtualClock, OfManyEventsTheRestRunByTimeThenSchedulingOrder) {
  Clock clock(ClockKind::Virtual, 0);
  std::uint32_t seed = 12345;
  auto random = [&seed](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  for (int round = 0; round < 2; ++round) {
    const std::uint64_t base = clock.Now();
    std::vector<int> ran;
    // (time, number given in scheduling order) of the events that must run.
    std::vector<std::pair<std::uint64_t, int>> kept;
    std::vector<Clock::EventId> cancelled;
    for (int n = 0; n < 300; ++n) {
      const std::uint64_t at = base + random(25);
      const Clock::EventId id = clock.At(at, [&ran, &clock, at, n] {
        EXPECT_EQ(clock.Now(), at);
        ran.push_back(n);
      });
      if (random(3) == 0) {
        cancelled.push_back(id);
      } else {
        kept.emplace_back(at, n);
      }
    }
    // The last event of time base+30 is cancelled by the first one of that time.
    clock.At(base + 30, [&ran] { ran.push_back(-1); });
    Clock::EventId last = 0;
    clock.At(base + 30, [&] {
      ran.push_back(-2);
      clock.Cancel(last);
    });
    last = clock.At(base + 30, [&ran] { ran.push_back(-3); });
    kept.emplace_back(base + 30, 1000);  // -1
    kept.emplace_back(base + 30, 1001);  // -2

    // In an order of their own, so they leave the schedule from everywhere in it.
    std::reverse(cancelled.begin() + static_cast<std::ptrdiff_t>(cancelled.size() / 2),
                 cancelled.end());
    for (std::size_t i = 0; i < cancelled.size(); ++i) {
      clock.Cancel(cancelled[i]);
      if (i % 5 == 0) {
        clock.Cancel(cancelled[i]);  // a second time: nothing more happens
      }
    }
    EXPECT_EQ(clock.PendingEvents(), kept.size() + 1);  // and the one cancelled while running
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(clock.NextEventAt(), kept.front().first);

    clock.Advance(40);
    std::vector<int> expected;
    for (const auto& [at, n] : kept) {
      expected.push_back(n == 1000 ? -1 : n == 1001 ? -2 : n);
    }
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(clock.PendingEvents(), 0u);
    EXPECT_EQ(clock.NextEventAt(), std::nullopt);
    clock.Cancel(last);  // an event already gone: nothing happens
  }
}

// What an event holds (small, or too large to be kept in the event itself) is let go when the
// event runs or is cancelled, and reaches the action intact.
TEST(VirtualClock, AnEventLetsGoOfWhatItHoldsWhenItRunsOrIsCancelled) {
  Clock clock(ClockKind::Virtual, 0);
  auto token = std::make_shared<int>(7);
  std::array<std::uint8_t, 1000> large{};
  std::iota(large.begin(), large.end(), std::uint8_t{1});
  int sum = 0;
  const int expectedSum = std::accumulate(large.begin(), large.end(), 0);

  clock.At(5, [token, &sum] { sum += *token; });
  const Clock::EventId dropped = clock.At(6, [token, &sum] { sum += 1000000; });
  clock.At(7, [token, large, &sum] { sum += std::accumulate(large.begin(), large.end(), 0); });
  EXPECT_EQ(token.use_count(), 4);
  clock.Cancel(dropped);
  EXPECT_EQ(token.use_count(), 3);
  clock.Advance(5);
  EXPECT_EQ(token.use_count(), 2);
  EXPECT_EQ(sum, 7);
  clock.Advance(5);
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(sum, 7 + expectedSum);
}

TEST(VirtualClock, WaitForEventsJumpsToTheNextEventOrTheLimit) {
  Clock clock(ClockKind::Virtual, 0);
  int ran = 0;
  clock.At(400, [&] { ++ran; });
  clock.WaitForEvents(1000);
  EXPECT_EQ(clock.Now(), 400u);
  EXPECT_EQ(ran, 1);
  clock.WaitForEvents(250);  // nothing scheduled: the limit
  EXPECT_EQ(clock.Now(), 650u);
  clock.WaitForEvents(win::INFINITE);  // nothing will ever happen: no jump
  EXPECT_EQ(clock.Now(), 650u);
}

TEST(VirtualClock, AdvanceUntilStopsWhenDoneOrAtTheLimit) {
  Clock clock(ClockKind::Virtual, 0);
  bool flag = false;
  clock.At(120, [&] { flag = true; });
  EXPECT_TRUE(clock.AdvanceUntil([&] { return flag; }, 1000));
  EXPECT_EQ(clock.Now(), 120u);
  EXPECT_FALSE(clock.AdvanceUntil([] { return false; }, 300));
  EXPECT_EQ(clock.Now(), 420u);
  // No limit and nothing scheduled: it cannot end, so it says so instead of blocking.
  EXPECT_FALSE(clock.AdvanceUntil([] { return false; }, std::nullopt));
  EXPECT_EQ(clock.Now(), 420u);
}

TEST(VirtualClock, TheSystemReportsTheNextEventForTheMessageLoop) {
  Clock clock(ClockKind::Virtual, 0);
  Bus bus(clock);
  EmulatedSystem system(clock, bus, "C:\\u.exe", "C:\\");
  EXPECT_EQ(system.NextEventIn(), win::INFINITE);
  int ran = 0;
  clock.At(40, [&] { ++ran; });
  EXPECT_EQ(system.NextEventIn(), 40u);
  system.WaitForEvents(15);
  EXPECT_EQ(system.NextEventIn(), 25u);
  EXPECT_EQ(ran, 0);
  system.WaitForEvents(win::INFINITE);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(clock.Now(), 40u);
}

TEST(RealClock, RunsItsEventsAsTimePasses) {
  Clock clock(ClockKind::Real, 5);
  bool ran = false;
  clock.After(3, [&] { ran = true; });
  EXPECT_TRUE(clock.AdvanceUntil([&] { return ran; }, 5000));
  EXPECT_GE(clock.Now(), 3u);
  EXPECT_GE(clock.TickCount(), 8u);
}

}  // namespace
}  // namespace sim
