// The command line of updater-cli.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct CliOptions {
  unsigned waitSeconds = 60;  // for the controller in update mode
  bool switchToUpdateMode = false;
  bool quiet = false;
  bool json = false;     // one JSON object a line on standard output
  bool list = false;     // list the controllers present and end
  bool version = false;  // the program's version and the firmware image's, and end
  std::string device;    // --device: update this controller only (empty: the first one found)
  bool help = false;
};

struct ParsedCliOptions {
  CliOptions options;
  std::string error;  // a usage error: the short message to print (exit status 2)
};

ParsedCliOptions ParseCliOptions(const std::vector<std::string>& args);

std::string CliUsage(const std::string& program);

}  // namespace cli
