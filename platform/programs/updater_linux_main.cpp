// `updater` for Linux: the system on the Qt window system and the Linux device system (hidraw
// nodes through libudev). It answers --help and --version and takes nothing else
// (platform/programs/updater_about.h); it is nothing without a window, so with no display to show
// one on it says so and ends rather than run unseen.
//
// A controller whose node this user may not open (no udev rule gave access) would look to the
// system like no controller at all; the program tells the user once, over the window and on
// standard error, with the command that fixes it.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "device/hid_locator.h"
#include "platform/programs/run_in_world.h"
#include "platform/programs/standard_descriptors.h"
#include "platform/programs/updater_about.h"
#include "platform/widgets/qt/qt_window_system.h"
#include "platform/win/linux/access_refusal_notice.h"
#include "platform/win/linux/linux_system.h"

namespace {

// The controller's USB device, which the update-mode request finds by its path and writes to.
constexpr std::uint16_t kModeRequestPid = 0x7F30;

std::filesystem::path ProgramFile() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path("updater") : program;
}

}  // namespace

int main(int argc, char** argv) {
  if (!program_start::OpenStandardDescriptors()) {
    return 1;
  }
  const std::string name = ProgramFile().filename().string();
  if (const auto answer = updater_about::AnswerArguments(
          name, std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc))) {
    std::fputs(answer->text.c_str(), answer->mistake ? stderr : stdout);
    return std::fflush(stdout) == 0 ? answer->status : 1;
  }
  if (!QtWindowSystem::RequireDisplay(name, updater_about::kNoDisplayStatus)) {
    std::fprintf(stderr,
                 "%s: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is "
                 "set). Start it from a desktop session, or update from a terminal with %s-cli.\n",
                 name.c_str(), name.c_str());
    return updater_about::kNoDisplayStatus;
  }
  linux_win::LinuxSystem world;
  QtWindowSystem windows;
  linux_win::AccessRefusalNotice notice(
      {{BootloaderVid, BootloaderPid}, {PadVid, PadPid}, {PadVid, kModeRequestPid}},
      [&windows](const std::string& devnode) {
        const std::filesystem::path program = ProgramFile();
        const std::string message = linux_win::RefusalMessage(
            devnode, linux_win::FindRuleSituation(linux_win::UdevRuleFolders(), program));
        std::fprintf(stderr, "%s: %s\n", program.filename().c_str(), message.c_str());
        std::fflush(stderr);
        windows.ShowNotice(message);
      });
  world.OnRefusedOpen([&notice](const linux_win::InterfacePath& path, const std::string& devnode) {
    notice.Refused(path, devnode);
  });
  return RunUpdaterIn(world, windows);
}
