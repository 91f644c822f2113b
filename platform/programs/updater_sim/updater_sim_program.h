// The flow of updater-sim, the same on every platform: read the command line, build the emulated
// machine, run the updater on it (headless on a virtual clock, or in a window on a real one), print
// the summary and end with the run's status. A platform's main supplies what differs: its window
// system, whether standard output is a terminal, and whether device models in another process can
// be reached.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/programs/updater_sim/updater_sim_output_file.h"
#include "platform/widgets/window_system.h"

namespace updater_sim {

// Makes the window system of a run with a window: one whose idle message loop waits in real
// time (WindowSystem::IdleTime::Real), since the world's clock is real then. Screenshots are its
// SaveClientArea.
using MakeWindowSystem = std::function<std::unique_ptr<WindowSystem>()>;

struct SimHost {
  // The updater as shipped (RunUpdater): the emulated machine runs it without knowing it, so
  // the program's main names it.
  int (*runUpdater)() = nullptr;
  std::string program = "updater-sim";  // the name messages start with
  bool stdoutIsTerminal = false;        // a headless run then draws its progress bar in place
  // Empty when --device-model can start a model in another process; otherwise why it cannot,
  // and the option is a usage error.
  std::string deviceModelsUnavailable;
  // The progress bar position a run that ends well reaches, once the updater has loaded its
  // image (0 before): the terminal display's percentages count to it. nullptr: to the bar's end.
  int (*runEndPosition)() = nullptr;
  // Empty: only headless runs, unless startWindowProgram.
  MakeWindowSystem makeWindowSystem;
  // Where makeWindowSystem is empty: hands a run with a window, its command line found sound, to
  // the program that has the window (which never returns when it succeeds); returns the exit status
  // when it cannot.
  std::function<int()> startWindowProgram;
  // How the trace file is opened; nullptr: as the C library opens any file.
  OpenOutput openOutput = nullptr;
};

// Exit statuses besides those of an automatic run (0, 1, 3). Output that could not be written
// completely (the trace, a screenshot) ends the program as a usage error does, with the reason.
inline constexpr int kUsageError = 2;
inline constexpr int kOutputFailed = kUsageError;
inline constexpr int kDeviceModelBroken = 4;

// Runs updater-sim with the arguments after the program's name; returns its exit status.
int RunUpdaterSim(const std::vector<std::string>& args, const SimHost& host);

// The program's name as messages give it: argv0 without its directory (either separator).
std::string ProgramName(const char* argv0);

}  // namespace updater_sim
