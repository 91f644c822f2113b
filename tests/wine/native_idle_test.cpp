// A program with no window of its own (updater-cli) idles in the native world's wait between its
// timers. That wait must sleep: the thread asks nothing of the processor until its time has passed
// or a message comes, and a message ends it at once.
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/win/native/native_system.h"
#include "platform/win/win_system.h"
#include "tests/wine/native_messages.h"
#include "tests/wine/self_check.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const bool idleCase = wine_test::RegisterCase("native-idle", [](const std::string&) {
  native_win::NativeSystem world;
  wine_test::ThreadWithQueue();

  // Nothing comes: the wait lasts its time (Windows' timer ticks may end it up to one tick early)
  // and the thread works for almost none of it. A wait that returned at once fails the first
  // check; one that polled until its time fails the second whenever it got a processor for as
  // little as a third of the wait.
  const double before = wine_test::ThreadProcessorMs();
  const Clock::time_point start = Clock::now();
  world.WaitForEvents(600);
  const double waited = MsSince(start);
  const double worked = wine_test::ThreadProcessorMs() - before;
  std::printf("waited %.0f ms, worked %.1f ms\n", waited, worked);
  CHECK(before >= 0);
  CHECK(waited >= 550);
  CHECK(worked < 200);

  // A message posted since the queue was last looked at ends the wait, however long its time,
  // whether it comes before the wait begins or during it.
  const std::uint32_t self = wine_test::ThreadWithQueue();
  std::thread poster([self] { CHECK(wine_test::PostToThread(self)); });
  const Clock::time_point asleep = Clock::now();
  world.WaitForEvents(120000);
  const double woken = MsSince(asleep);
  poster.join();
  std::printf("woken after %.0f ms\n", woken);
  CHECK(woken < 110000);
});

}  // namespace
