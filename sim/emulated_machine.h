// The emulated machine as the updater finds it: one clock, the USB bus and the emulated Windows
// system on them, with the installation and the start-up folder of a shipped copy. The tests
// (through the test driver), the benchmarks and updater-sim all build it here, so they run the
// updater on the same machine.
#pragma once

#include <string>

#include "platform/win/win_api.h"
#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/emulated_windows/emulated_system.h"

namespace sim {

// The id the built-in controller has on the bus when a test or updater-sim plugs one.
inline constexpr const char* kControllerId = "pad";

struct WorldOptions {
  // Virtual for the tests and a headless run; real with a window, or to measure the host.
  ClockKind clock = ClockKind::Virtual;
  // The tick count starts a little below its 32-bit wrap, so every run crosses it too.
  win::DWORD startTick = 0xFFFFFFFFu - 20000u;
  // Installed as shipped, started from the user's downloads.
  std::string modulePath = R"(C:\Program Files\Controller Updater\updater.exe)";
  std::string currentDirectory = R"(C:\Users\player\Downloads)";
};

class EmulatedMachine {
 public:
  explicit EmulatedMachine(const WorldOptions& options = {});
  EmulatedMachine(const EmulatedMachine&) = delete;
  EmulatedMachine& operator=(const EmulatedMachine&) = delete;

  Clock& clock() { return clock_; }
  Bus& bus() { return bus_; }
  EmulatedSystem& system() { return system_; }
  const Clock& clock() const { return clock_; }
  const Bus& bus() const { return bus_; }

 private:
  // In the order they are built: the bus runs on the clock, the system on both.
  Clock clock_;
  Bus bus_;
  EmulatedSystem system_;
};

}  // namespace sim
