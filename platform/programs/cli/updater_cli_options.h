// The command line of updater-cli.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct CliOptions {
  unsigned waitSeconds = 60;  // for the controller in update mode
  bool switchToUpdateMode = false;
  bool quiet = false;
  bool help = false;
};

struct ParsedCliOptions {
  CliOptions options;
  std::string error;  // a usage error: the short message to print (exit status 2)
};

ParsedCliOptions ParseCliOptions(const std::vector<std::string>& args);

std::string CliUsage(const std::string& program);

}  // namespace cli
