#include "platform/programs/cli/updater_cli_options.h"

#include <charconv>

namespace cli {

ParsedCliOptions ParseCliOptions(const std::vector<std::string>& args) {
  ParsedCliOptions parsed;
  CliOptions& options = parsed.options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--switch") {
      options.switchToUpdateMode = true;
    } else if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--list") {
      options.list = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--device") {
      if (i + 1 == args.size() || args[i + 1].empty()) {
        parsed.error = "--device needs a controller's device path (as --list gives it)";
        return parsed;
      }
      options.device = args[++i];
    } else if (arg == "--wait") {
      if (i + 1 == args.size()) {
        parsed.error = "--wait needs a number of seconds";
        return parsed;
      }
      const std::string& text = args[++i];
      unsigned seconds = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
      // A day is more than anyone waits at a bench; beyond it the tick count's arithmetic would
      // need care for nothing.
      if (error != std::errc() || end != text.data() + text.size() || seconds > 86400) {
        parsed.error = "--wait takes whole seconds from 0 to 86400, not '" + text + "'";
        return parsed;
      }
      options.waitSeconds = seconds;
    } else {
      parsed.error = "unknown argument '" + arg + "'";
      return parsed;
    }
  }
  if (options.list && (!options.device.empty() || options.switchToUpdateMode)) {
    parsed.error = "--list writes to no controller: it takes neither --device nor --switch";
  }
  return parsed;
}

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

  --list          list the controllers plugged in (mode, vendor:product,
                  serial, the PATH for --device, USB port) and end; nothing
                  is written to them
  --device PATH   update this controller only (a PATH of --list, or its USB
                  port); the others are left alone, so one program per
                  controller updates several at once
  --wait SECONDS  how long to wait for the controller in update mode
                  (default 60)
  --switch        a controller plugged in normally is asked to switch to
                  update mode first
  --quiet         no progress, only the result line
  --json          one JSON object a line on standard output: each state,
                  each progress step, the result (fields in the manual page)
  --version       the program's version and the firmware image's
  --help          this text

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
