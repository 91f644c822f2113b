// The command line of updater-sim: how the world is built (window or headless, the built-in
// controller and its scenario, or an external device model) and what the run leaves behind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/controller_options.h"

namespace updater_sim {

enum class Scenario {
  AttachedInUpdateMode,  // "default": the bootloader is present at start
  AttachedInNormalMode,  // "normal-mode": the controller is present in normal mode at start
  PluggedLater,          // "plug-later": the bootloader appears some time after start
};

struct SimOptions {
  bool headless = false;
  bool autoRun = false;
  // A headless run on the real clock (the window always runs on it), to measure the host's work.
  bool realClock = false;
  std::string traceFile;      // empty: no trace
  std::string screenshotDir;  // empty: no screenshots
  Scenario scenario = Scenario::AttachedInUpdateMode;
  std::uint32_t plugAtMs = 2000;   // plug-later: when the controller is plugged in
  std::string deviceModelCommand;  // empty: the built-in controller
  sim::ControllerOptions controller;
  bool help = false;
};

struct ParsedOptions {
  SimOptions options;
  std::string error;  // a usage error: the short message to print (exit status 2)
};

ParsedOptions ParseSimOptions(const std::vector<std::string>& args);

// The --help text; without deviceModels, for a build where --device-model is not accepted, it
// leaves that option out.
std::string SimUsage(const std::string& program, bool deviceModels = true);

// The name a scenario has on the command line.
const char* ScenarioName(Scenario scenario);

}  // namespace updater_sim
