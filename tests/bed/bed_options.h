// The command line of controller-bed: the emulated controller (the same scenario, controller and
// fault options as updater-sim, or a device model of one's own), the trace and summary files, and
// the program to run in the bed's environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/programs/updater_sim/updater_sim_options.h"

namespace bed {

inline constexpr int kMostControllers = 8;

// The strings a device of one identity (the bootloader, or the controller in normal mode)
// reports: its serial number (none when empty, as the emulated controller has by default) and its
// product name (none when empty; unset: "Emulated " and the bus id, as by default).
struct IdentityStrings {
  std::string serial;
  std::optional<std::string> product;
};

struct BedOptions {
  updater_sim::SimOptions world;  // what sits on the bus; traceFile: the trace
  std::string summaryFile;        // empty: the summary goes to standard output
  // Built-in controllers on the bus, each with its own flash and USB port ("pad" on 1-1, "pad2"
  // on 1-2, ...). The first follows --scenario; the others are plugged in at start.
  int controllers = 1;
  // The controllers beside the first are plugged in normally (running their firmware), not in
  // update mode.
  bool othersInNormalMode = false;
  IdentityStrings bootloader;        // --serial bootloader=TEXT, --product bootloader=TEXT
  IdentityStrings controller;        // --serial controller=TEXT, --product controller=TEXT
  std::vector<std::string> command;  // run in the bed; empty: the bed runs until told to quit
  bool help = false;
};

struct ParsedBedOptions {
  BedOptions options;
  std::string error;  // a usage error: the short message to print (exit status 2)
};

ParsedBedOptions ParseBedOptions(const std::vector<std::string>& args);

std::string BedUsage();

}  // namespace bed
