// The flow of updater-cli, the same on every platform: read the command line, run the updater as
// shipped on the real device system with the headless window system and a user that acts for the
// person at the terminal, print the result and end with its status. A platform's main supplies its
// device system, what it knows of the terminal, and how it lists and tells apart controllers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/programs/cli/controller_filter.h"
#include "platform/programs/cli/controller_listing.h"
#include "platform/win/win_system.h"

namespace cli {

inline constexpr int kUsageError = 2;

// Told when a controller's node refuses this user: the node, and the words the window shows for
// it.
using RefusalListener = std::function<void(const std::string& devnode, const std::string& message)>;

struct CliHost {
  win::System* world = nullptr;  // the real device system
  std::string program = "updater-cli";
  bool stderrIsTerminal = false;
  // The terminal's width now; null or 0: 80 columns.
  std::function<int()> terminalColumns;
  // The signals that end an update as Ctrl-C does: the controller is told to start its firmware
  // and the result is told, whichever of them a terminal, a service manager or a closed session
  // sends.
  std::vector<int> interruptSignals;
  // The controllers plugged in now, without writing to any (--list); null: those the world's HID
  // interfaces show (world_controllers.h).
  std::function<std::vector<ListedController>()> listControllers;
  // What --device PATH keeps to: whether an interface path belongs to that controller in either
  // mode. An empty test and error set: there is no such controller. Null: by the bootloader's
  // interface path (world_controllers.h).
  std::function<ControllerFilter::Belongs(const std::string& device, std::string& error)>
      chooseController;
  // Installs the listener for refused opens; null where the platform does not tell them.
  std::function<void(RefusalListener)> listenForRefusals;
};

int RunUpdaterCli(const std::vector<std::string>& args, const CliHost& host);

// The program's name as messages give it: argv0 without its directory or ".exe".
std::string CliProgramName(const char* argv0);

}  // namespace cli
