#include "platform/programs/updater_about.h"

#include <algorithm>
#include <cstdint>

#include "image/hex_image_reader.h"
#include "image/image_loading.h"
#include "platform/widgets/resources.h"
#include "platform/widgets/strings.h"

#ifndef UPDATER_PROGRAM_VERSION
#error "UPDATER_PROGRAM_VERSION names the program's version (the project's, given by the build)"
#endif

namespace updater_about {

namespace {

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
  const std::string fileName = ImageFileName;
  // The window's Memo1 holds the image's lines, embedded under the image's file name.
  TStringList lines;
  lines.SetText(EmbeddedResourceText(fileName));
  std::vector<std::string> text;
  for (int i = 0; i < lines.Count(); ++i) {
    text.push_back(lines[i]);
  }
  std::vector<std::uint8_t> bytes(ImageCapacity);
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  if (text.empty() || !ReadHexImage(text, ImageCapacity, bytes.data(), start, length, [] {})) {
    return fileName;
  }
  // The image names itself with the first part of its file name ("WMX3R415_V10_..." carries the
  // text "WMX3R415 V1.0 ...", ended by a zero byte).
  const std::string label = fileName.substr(0, fileName.find('_')) + " ";
  const auto end = bytes.begin() + length;
  const auto found = std::search(bytes.begin(), end, label.begin(), label.end());
  std::string name;
  for (auto at = found; at != end && *at != 0; ++at) {
    if (*at < 0x20 || *at > 0x7E) {
      return fileName;
    }
    name += static_cast<char>(*at);
  }
  return name.empty() ? fileName : name;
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
