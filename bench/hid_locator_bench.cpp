// Finding the bootloader among the HID interfaces present: the locator asks the system for a
// fresh interface set at every index and opens each interface to read its IDs, so its cost grows
// with the interfaces in front of the one it looks for.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_world.h"
#include "device/hid_locator.h"
#include "platform/win/win_api.h"
#include "sim/bus.h"

namespace {

// The bootloader is plugged last, behind count - 1 other HID interfaces: the locator walks them
// all, as it does on a desktop full of keyboards, mice and headsets.
void BM_FindHidDevice(benchmark::State& state) {
  sim::TestDriver& world = bench::World();
  const int count = static_cast<int>(state.range(0));
  if (!world.bus().Interfaces().empty()) {
    state.SkipWithError("the world's bus is not empty");
    return;
  }
  std::vector<std::string> ids;
  for (int i = 0; i + 1 < count; ++i) {
    sim::HidDeviceOptions other;
    other.vid = 0x1234;
    other.pid = static_cast<std::uint16_t>(0x1000 + i);
    ids.push_back("other" + std::to_string(i));
    world.PlugHid(ids.back(), other);
  }
  sim::HidDeviceOptions bootloader;
  bootloader.vid = BootloaderVid;
  bootloader.pid = BootloaderPid;
  ids.push_back("bootloader");
  world.PlugHid(ids.back(), bootloader);

  for (auto _ : state) {
    const win::HANDLE handle = FindHidDevice(BootloaderVid, BootloaderPid);
    if (handle == nullptr) {
      state.SkipWithError("the bootloader was not found");
      break;
    }
    // Closing belongs to every search that finds something: the caller owns the handle.
    win::CloseHandle(handle);
  }
  state.counters["interfaces"] = static_cast<double>(world.bus().Interfaces().size());

  for (const std::string& id : ids) {
    world.Unplug(id);
  }
  bench::Settle();
}
BENCHMARK(BM_FindHidDevice)->Arg(1)->Arg(16)->Arg(127);

}  // namespace
