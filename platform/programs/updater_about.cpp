/*
 * Turns the window program's arguments into finished text with an exit status and a mistake flag,
 * or into nothing when the window should open. The Linux main prints that text on the stream the
 * flag picks and ends before it creates a device system. The carried image is read just for the
 * version answer.
 */
#include "platform/programs/updater_about.h"

#include "image/image_loading.h"
#include "platform/programs/carried_image.h"

#ifndef UPDATER_PROGRAM_VERSION
#error "UPDATER_PROGRAM_VERSION names the program's version (the project's, given by the build)"
#endif

namespace updater_about {

namespace {

// The statuses at the end are plain text, so they must be changed by hand along with
// kNoDisplayStatus and kUsageStatus.
std::string HelpText(std::string_view program) {
  const std::string name(program);
  return "Usage: " + name +
         " [--help | --version]\n"
         "\n"
         "Writes the firmware it carries into the wired USB game controller, in a window.\n"
         "Hold Right and L3 while plugging the controller in: it starts in update mode and the\n"
         "window shows the Update button. Click it and do not unplug the controller until the\n"
         "window tells the result. Nothing is downloaded, configured or logged.\n"
         "\n"
         "  --help     show this help and exit\n"
         "  --version  show the program's version and the firmware's, and exit\n"
         "\n"
         "Exit status: 0 when the window was closed, 1 when there is no display to show it on,\n"
         "2 for an argument it does not take.\n";
}

}  // namespace

std::string CarriedFirmwareVersion() {
  const carried_image::CarriedImage image = carried_image::ReadCarriedImage();
  return image.version.value_or(image.fileName);
}

std::optional<Answer> AnswerArguments(std::string_view program,
                                      const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    return std::nullopt;
  }
  const std::string name(program);
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    return Answer{HelpText(program), 0, false};
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    return Answer{name + " " + UPDATER_PROGRAM_VERSION + "\nfirmware " + CarriedFirmwareVersion() +
                      " (" + ImageFileName + ")\n",
                  0, false};
  }
  // A lone --help, -h or --version has returned above, so one of them in first place here means a
  // second argument exists and arguments[1] is in range. "--help foo" therefore blames foo, and so
  // does "foo --help".
  const std::string& first =
      arguments[0] == "--help" || arguments[0] == "--version" || arguments[0] == "-h"
          ? arguments[1]
          : arguments[0];
  return Answer{name + ": " +
                    (first.rfind("-", 0) == 0 ? "unknown option '" + first + "'"
                                              : "takes no arguments ('" + first + "')") +
                    "\nTry '" + name + " --help' for more information.\n",
                kUsageStatus, true};
}

}  // namespace updater_about
