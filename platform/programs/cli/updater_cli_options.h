// The command line of updater-cli: one table of its options, from which the parser and the usage
// text come (and, through --help, the shell's completion).
#pragma once

#include <span>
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

// One option of the command line.
struct CliOption {
  const char* name;      // "--device"
  const char* alias;     // "-q", or nullptr
  const char* argument;  // what follows it ("PATH"), or nullptr for a flag
  const char* needs;     // the usage error's words when the argument is missing
  // The usage text's description, lines of at most 46 columns, joined by '\n'.
  const char* help;
  // Takes the option (and its argument) into options; an error message for a usage error, or
  // empty.
  std::string (*apply)(CliOptions& options, const std::string& argument);
};

// Every option, in the order the usage text lists them.
std::span<const CliOption> CliOptionTable();

struct ParsedCliOptions {
  CliOptions options;
  std::string error;  // a usage error: the short message to print (exit status 2)
};

ParsedCliOptions ParseCliOptions(const std::vector<std::string>& args);

std::string CliUsage(const std::string& program);

}  // namespace cli
