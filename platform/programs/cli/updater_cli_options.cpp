/*
 * Parses the command line and writes the usage text from one table, kOptions. ParseCliOptions
 * looks up a word with FindOption, fetches its argument if the entry names one, and lets the
 * entry's apply function store the value or return an error. The first error ends the parsing.
 * CliUsage sets the lines that OptionLines makes from the same entries into its fixed text.
 */
#include "platform/programs/cli/updater_cli_options.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace cli {

namespace {

// The whole text must be a number. For an unsigned value from_chars takes no sign and skips no
// spaces, so "-1", "+5" and " 5" are refused, and "90s" is too because end stops at the "s". On an
// error waitSeconds keeps its earlier value. The largest wait, 86400 seconds, is 86,400,000 ms and
// fits the 32 bits of waitMs.
std::string TakeWait(CliOptions& options, const std::string& text) {
  unsigned seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // A day is more than anyone waits at a bench; beyond it the tick count's arithmetic would need
  // care for nothing.
  if (error != std::errc() || end != text.data() + text.size() || seconds > 86400) {
    return "--wait takes whole seconds from 0 to 86400, not '" + text + "'";
  }
  options.waitSeconds = seconds;
  return {};
}

// An empty path must be refused here: in CliOptions an empty device means the first controller
// found, so a script's unset variable would otherwise update whichever one that is.
std::string TakeDevice(CliOptions& options, const std::string& text) {
  if (text.empty()) {
    return "--device needs a controller's device path (as --list gives it)";
  }
  options.device = text;
  return {};
}

// The member to set is a template argument, so each flag gets a plain function whose address fits
// CliOption::apply.
template <bool CliOptions::*flag>
std::string Set(CliOptions& options, const std::string& /*argument*/) {
  options.*flag = true;
  return {};
}

// An entry that names an argument must also fill in needs, since ParseCliOptions appends it to the
// error text and a null pointer there would be undefined behaviour.
constexpr std::array kOptions{
    CliOption{"--list", nullptr, nullptr, nullptr,
              "list the controllers plugged in (mode, vendor:product,\n"
              "serial, the PATH for --device, USB port) and end; nothing\n"
              "is written to them",
              Set<&CliOptions::list>},
    CliOption{"--device", nullptr, "PATH", "a controller's device path (as --list gives it)",
              "update this controller only (a PATH of --list, or its USB\n"
              "port); the others are left alone, so one program per\n"
              "controller updates several at once",
              TakeDevice},
    CliOption{"--wait", nullptr, "SECONDS", "a number of seconds",
              "how long to wait for the controller in update mode\n"
              "(default 60)",
              TakeWait},
    CliOption{"--switch", nullptr, nullptr, nullptr,
              "a controller plugged in normally is asked to switch to\n"
              "update mode first",
              Set<&CliOptions::switchToUpdateMode>},
    CliOption{"--quiet", "-q", nullptr, nullptr, "no progress, only the result line",
              Set<&CliOptions::quiet>},
    CliOption{"--json", nullptr, nullptr, nullptr,
              "one JSON object a line on standard output: each state,\n"
              "each progress step, the result (fields in the manual page)",
              Set<&CliOptions::json>},
    CliOption{"--version", nullptr, nullptr, nullptr,
              "the program's version and the firmware image's", Set<&CliOptions::version>},
    CliOption{"--help", "-h", nullptr, nullptr, "this text", Set<&CliOptions::help>},
};

// Whole words only: "--wait=5" matches nothing and ends as an unknown argument. The alias is
// checked for null first because a string cannot be compared with a null pointer.
const CliOption* FindOption(const std::string& arg) {
  for (const CliOption& option : kOptions) {
    if (arg == option.name || (option.alias != nullptr && arg == option.alias)) {
      return &option;
    }
  }
  return nullptr;
}

// "  --device PATH   " : the option and its argument in a column of 16, two spaces either side.
std::string OptionColumn(const CliOption& option) {
  std::string column = std::string("  ") + option.name;
  if (option.argument != nullptr) {
    column += std::string(" ") + option.argument;
  }
  // "  --wait SECONDS" has 16 characters and becomes 18; "  --switch" has 10 and is filled up to
  // 18. A longer entry would keep its two spaces and push its own help text to the right.
  column.resize(std::max<std::size_t>(column.size() + 2, 18), ' ');
  return column;
}

std::string OptionLines() {
  std::string lines;
  for (const CliOption& option : kOptions) {
    const std::string column = OptionColumn(option);
    lines += column;
    for (const char c : std::string(option.help)) {
      lines += c;
      // Continuation lines are indented by this entry's own column, so they stay under its first
      // help line.
      if (c == '\n') {
        lines += std::string(column.size(), ' ');
      }
    }
    lines += '\n';
  }
  return lines;
}

}  // namespace

// The span points into a constant of static lifetime, so callers may keep it.
std::span<const CliOption> CliOptionTable() {
  return kOptions;
}

// On an error the options hold what was taken before it, so check error first. A repeated option
// is applied again: "--wait 5 --wait 10" leaves 10.
ParsedCliOptions ParseCliOptions(const std::vector<std::string>& args) {
  ParsedCliOptions parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const CliOption* option = FindOption(args[i]);
    if (option == nullptr) {
      parsed.error = "unknown argument '" + args[i] + "'";
      return parsed;
    }
    std::string argument;
    if (option->argument != nullptr) {
      if (i + 1 == args.size()) {
        parsed.error = std::string(option->name) + " needs " + option->needs;
        return parsed;
      }
      // The next word is taken whatever it looks like, so "--device --list" makes "--list" the
      // path.
      argument = args[++i];
    }
    parsed.error = option->apply(parsed.options, argument);
    if (!parsed.error.empty()) {
      return parsed;
    }
  }
  const CliOptions& options = parsed.options;
  // Checked after the loop so that the order of the options does not matter.
  if (options.list && (!options.device.empty() || options.switchToUpdateMode)) {
    parsed.error = "--list writes to no controller: it takes neither --device nor --switch";
  }
  return parsed;
}

// The line breaks and indents inside the raw strings are printed as they stand. The exit statuses
// are spelled out by hand, so a change to constants such as kNoController must be repeated here.
std::string CliUsage(const std::string& program) {
  // Within 80 columns, as a terminal shows it.
  return "Usage: " + program + R"( [--device PATH] [--wait SECONDS] [--switch]
         [--quiet] [--json]
       )" +
         program +
         R"( --list [--json]
       )" +
         program +
         R"( --version [--json]

Writes the firmware it carries into the controller from a terminal, as the
updater's window does.

Plug the controller in while holding Right and L3: it starts in update mode.
The program waits for it, starts the update, shows the progress and tells the
result once the controller has restarted.

)" + OptionLines() +
         R"(
Do not unplug the controller while it is being updated. Ctrl-C (or a
termination or hang-up signal) during an update tells the controller to start
its firmware and ends the update, as closing the window does; after the last
packet it only has the result told at once. A controller that another program
is updating is left alone.

Exit status:
  0  the controller was updated and runs its new firmware
  1  the update failed (the result line says why: this user may not open the
     controller among the reasons), or the result could not be written
  2  a usage error
  3  no controller in update mode within the wait, or none at --device PATH
)";
}

}  // namespace cli
