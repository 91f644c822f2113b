// What the window program `updater` answers on its command line, the same on Linux and Windows:
// --help and --version, each answered without a window. It takes nothing else: it has no settings,
// and any other argument is a mistake of whoever started it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater_about {

// The exit status of a command line the program does not take.
inline constexpr int kUsageStatus = 2;
// The exit status when there is no display to show the window on.
inline constexpr int kNoDisplayStatus = 1;

struct Answer {
  std::string text;  // for standard output (help, version) or standard error (a mistake)
  int status = 0;
  bool mistake = false;
};

// The answer to the program's arguments (without its name): nothing when there are none and the
// window is to open.
std::optional<Answer> AnswerArguments(std::string_view program,
                                      const std::vector<std::string>& arguments);

// The firmware the program carries, as the image names itself ("WMX3R415 V1.0 2015-02-03"), read
// from the embedded image; its file name where the image gives no name.
std::string CarriedFirmwareVersion();

}  // namespace updater_about
