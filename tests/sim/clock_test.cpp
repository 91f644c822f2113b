// The clock rules of the emulated world, through the Windows API where the system would use them.
#include "sim/clock.h"

#include <gtest/gtest.h>

#include <string>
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
