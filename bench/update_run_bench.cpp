// A whole update of the embedded image on the emulated machine with its virtual clock: the
// "Update" click, the handshake, the programming loop and the result screen five seconds later.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "app/form1.h"
#include "app/visible_screen.h"
#include "bench/bench_world.h"
#include "platform/programs/updater_sim/updater_sim_screens.h"
#include "sim/bus.h"

namespace {

std::string Screen() {
  return updater_sim::ScreenName(CurrentScreen());
}

bool RunUntilScreen(sim::TestDriver& world, const char* screen, std::uint32_t maxMs) {
  return world.RunUntil([screen] { return Screen() == screen; }, maxMs);
}

// One controller is updated again and again, as a person re-flashing it would: after each result
// the controller starts its application, and the hidden "mode" button sends it back to its
// bootloader. Only the run is timed, from the click to the result screen; bringing the
// controller back is not. Counters per run: packets written to the bootloader, run_virtual_ms
// (the world's clock across the click, which holds the whole run), virtual_ms (from the click
// until the result screen's handler returns: the run, the 5000 ms before the result and the
// 4000 ms the result is held), and virtual_per_real, the world's milliseconds per real one.
void BM_UpdateRunEmbeddedImage(benchmark::State& state) {
  sim::TestDriver& world = bench::World();
  if (!world.bus().Interfaces().empty()) {
    state.SkipWithError("the world's bus is not empty");
    return;
  }
  world.PlugController({}, "pad");
  if (!RunUntilScreen(world, "ready", 10000)) {
    state.SkipWithError("the ready screen did not show");
    return;
  }

  std::int64_t packets = 0;
  std::uint64_t virtualMs = 0;
  std::uint64_t runVirtualMs = 0;
  std::chrono::steady_clock::duration real{};
  for (auto _ : state) {
    const int packetsBefore = world.ControllerStatsOf("pad").packetsReceived;
    const std::uint32_t virtualBefore = world.Elapsed();
    const auto realBefore = std::chrono::steady_clock::now();

    // The whole run happens inside the click; the result screen follows 5000 ms after it.
    world.Click("Button3");
    runVirtualMs += world.Elapsed() - virtualBefore;
    const bool result =
        world.RunUntil([] { return Screen() == "success" || Screen() == "failure"; }, 20000);

    real += std::chrono::steady_clock::now() - realBefore;
    virtualMs += world.Elapsed() - virtualBefore;
    packets += world.ControllerStatsOf("pad").packetsReceived - packetsBefore;

    state.PauseTiming();
    if (!result || Screen() != "success") {
      state.SkipWithError(("the run ended on the " + Screen() + " screen").c_str());
      break;
    }
    // The result screen is held, then the controller screen follows: the application runs.
    if (!RunUntilScreen(world, "controller", 10000)) {
      state.SkipWithError("the controller screen did not follow the result");
      break;
    }
    world.Click("Button4");
    if (!RunUntilScreen(world, "ready", 10000)) {
      state.SkipWithError("the controller did not come back in its bootloader");
      break;
    }
    state.ResumeTiming();
  }

  const double realMs = std::chrono::duration<double, std::milli>(real).count();
  state.counters["packets"] =
      benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kAvgIterations);
  state.counters["virtual_ms"] =
      benchmark::Counter(static_cast<double>(virtualMs), benchmark::Counter::kAvgIterations);
  state.counters["run_virtual_ms"] =
      benchmark::Counter(static_cast<double>(runVirtualMs), benchmark::Counter::kAvgIterations);
  state.counters["virtual_per_real"] = realMs > 0 ? static_cast<double>(virtualMs) / realMs : 0;

  world.Unplug("pad");
  bench::Settle();
}
BENCHMARK(BM_UpdateRunEmbeddedImage)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
