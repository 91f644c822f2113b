// The flow of updater-cli, the same on every platform: read the command line, run the updater as
// shipped on the real device system with the headless window system and a user that acts for the
// person at the terminal, print the result and end with its status. A platform's main supplies its
// device system and whether standard error is a terminal.
#pragma once

#include <string>
#include <vector>

#include "platform/win/win_system.h"

namespace cli {

inline constexpr int kUsageError = 2;

struct CliHost {
  win::System* world = nullptr;  // the real device system
  std::string program = "updater-cli";
  bool stderrIsTerminal = false;
  // The signals that end an update as Ctrl-C does: the controller is told to start its firmware
  // and the result is told, whichever of them a terminal, a service manager or a closed session
  // sends.
  std::vector<int> interruptSignals;
};

int RunUpdaterCli(const std::vector<std::string>& args, const CliHost& host);

// The program's name as messages give it: argv0 without its directory or ".exe".
std::string CliProgramName(const char* argv0);

}  // namespace cli
