/*
 * Turns the command line of the bed into options, or into the first usage error met, and holds the
 * help text. Arguments before the first "--" are the bed's; those after it are the command, taken
 * over unread. Options the bed does not know are gathered in order and handed to ParseSimOptions,
 * so updater-sim's options work here too. Combinations that make no sense for a bed are refused
 * last, when both sets have been parsed.
 */
#include "tests/bed/bed_options.h"

#include <algorithm>
#include <charconv>

namespace bed {

// On an error the options are only partly filled, so callers must look at error first. For
// example, "--controllers 2 -- prog --summary x" gives two controllers and the command "prog
// --summary x", with no summary file set.
ParsedBedOptions ParseBedOptions(const std::vector<std::string>& args) {
  ParsedBedOptions parsed;
  // Equals args.end() when there is no "--", so the loop and the checks for a missing value need
  // no second case.
  const auto split = std::find(args.begin(), args.end(), "--");
  std::vector<std::string> own;
  for (auto it = args.begin(); it != split; ++it) {
    if (*it == "--summary") {
      // Looked at before stepping on, since the increment below would otherwise take "--" as the
      // file name or read past the end.
      if (std::next(it) == split) {
        parsed.error = "--summary needs a file";
        return parsed;
      }
      parsed.options.summaryFile = *++it;
    } else if (*it == "--controllers") {
      // A missing value becomes empty text, which the check below refuses with the same message as
      // a bad number.
      const std::string text = std::next(it) == split ? std::string() : *++it;
      int count = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
      // from_chars stops at the first character that does not fit, so "3x" yields 3 with end at
      // the "x" and is refused by the end test. A number too large for int sets error; "0" and
      // "-1" parse but fall below 1.
      if (text.empty() || error != std::errc() || end != text.data() + text.size() || count < 1 ||
          count > kMostControllers) {
        parsed.error = "--controllers needs a number from 1 to " +
                       std::to_string(kMostControllers) + ", not '" + text + "'";
        return parsed;
      }
      parsed.options.controllers = count;
    } else if (*it == "--others-in-normal-mode") {
      parsed.options.othersInNormalMode = true;
    } else if (*it == "--serial" || *it == "--product") {
      // Copied before the iterator moves to the value, because the message and the choice of field
      // below still need it.
      const std::string name = *it;
      const std::string text = std::next(it) == split ? std::string() : *++it;
      // Only the first "=" separates: "bootloader=A=B" names the bootloader and gives the text
      // "A=B".
      const auto equals = text.find('=');
      const std::string identity = text.substr(0, equals);
      IdentityStrings* strings = identity == "bootloader"   ? &parsed.options.bootloader
                                 : identity == "controller" ? &parsed.options.controller
                                                            : nullptr;
      // Both tests are needed: without an "=", identity is the whole text, so a bare "bootloader"
      // would still find its strings.
      if (equals == std::string::npos || strings == nullptr) {
        parsed.error = name + " needs bootloader=TEXT or controller=TEXT, not '" + text + "'";
        return parsed;
      }
      if (name == "--serial") {
        strings->serial = text.substr(equals + 1);
      } else {
        // Empty text still sets the optional, which means no product name; leaving it unset means
        // the default name.
        strings->product = text.substr(equals + 1);
      }
    } else {
      // Values of such options land here as well, right behind their option, as ParseSimOptions
      // expects.
      own.push_back(*it);
    }
  }
  // Tells a lone "--" at the end, an error, from no "--" at all, which is a bed without a command.
  if (split != args.end()) {
    parsed.options.command.assign(std::next(split), args.end());
    if (parsed.options.command.empty()) {
      parsed.error = "-- must be followed by a command";
      return parsed;
    }
  }
  updater_sim::ParsedOptions world = updater_sim::ParseSimOptions(own);
  if (!world.error.empty()) {
    parsed.error = world.error;
    return parsed;
  }
  // The bed is a machine, not a run of the updater: nothing here shows a window or clicks.
  if (world.options.headless || world.options.autoRun || !world.options.screenshotDir.empty()) {
    parsed.error = "--headless, --auto and --screenshots belong to updater-sim, not to the bed";
    return parsed;
  }
  // An explicit "--controllers 1" equals the default and passes beside a device model.
  if (parsed.options.controllers > 1 && !world.options.deviceModelCommand.empty()) {
    parsed.error = "--controllers counts built-in controllers; a device model plugs in its own";
    return parsed;
  }
  parsed.options.world = world.options;
  // Copied up because main() asks the bed's own options for help, while ParseSimOptions is what
  // recognizes it.
  parsed.options.help = world.options.help;
  return parsed;
}

// The range "1 to 8" is plain text here, so it has to be changed together with kMostControllers;
// the error message above follows by itself.
std::string BedUsage() {
  return R"(Usage: controller-bed [OPTIONS] [-- COMMAND [ARGS...]]

Puts the emulated controller behind hidraw nodes of an umockdev test bed, with their sysfs parents
and real uevents, so that the updater (or any program) finds it at the kernel's HID interface.
COMMAND runs in the bed's environment (UMOCKDEV_DIR and LD_PRELOAD set); the bed ends when it
does, with its exit status. Without COMMAND the bed prints that environment and runs until told
to quit.

  --trace FILE        write every plug, unplug, report written and report read, one a line, with
                      milliseconds since the bed started (the format of updater-sim --trace)
  --summary FILE      write the closing summary there instead of to standard output
  --controllers N     N built-in controllers (1 to 8), each with its own flash, on USB ports 1-1,
                      1-2, ... (bus ids pad, pad2, ...); the first follows --scenario, the others
                      are plugged in at start; all take the same controller options
  --others-in-normal-mode
                      the controllers beside the first are plugged in normally, not in update
                      mode
  --serial IDENTITY=TEXT, --product IDENTITY=TEXT
                      the serial number and the product name that IDENTITY (bootloader, or
                      controller: the controller in normal mode) reports, in its uevent (HID_UNIQ,
                      HID_NAME), to HIDIOCGRAWUNIQ and HIDIOCGRAWNAME, and as its USB device's
                      serial and product; empty TEXT: none. By default no serial number and the
                      product "Emulated " and the bus id ("Emulated pad"), for both identities
  --scenario NAME     default (the bootloader is plugged in at start), normal-mode (the
                      controller is plugged in normally), plug-later (see --plug-at)
  --device-model CMD  a device model of one's own instead of the built-in controller
  and every option of the built-in controller that updater-sim --help lists (bootloader version,
  latencies, damaged, short, missing, late or foreign answers, write failures, --unplug-at,
  --no-return, ...).

Lines read from standard input while it runs:
  plug      plug in the controller that waits for --scenario plug-later, now
  unplug    pull out everything that is plugged in; a controller still to be plugged in at
            --plug-at stays out until plug
  quit      end the bed (and COMMAND)

Exit status: COMMAND's when it ends by itself (0 without COMMAND); when told to quit while COMMAND
runs, COMMAND's status as the bed ended it, 1 if that was 0; 128+N when signal N (hang-up,
interrupt, quit or terminate) ended the bed; 2 for a usage error; 4 when a device model broke the
protocol. However it ends, the bed ends a COMMAND still running (terminate, then kill 5 s later),
writes its summary and removes its folder.
)";
}

}  // namespace bed
