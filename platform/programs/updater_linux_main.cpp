// `updater` for Linux: the system on the Qt window system and the Linux device system (hidraw
// nodes through libudev). It takes no arguments.
//
// A controller whose node this user may not open (no udev rule gave access) would look to the
// system like no controller at all; the program tells the user once, over the window and on
// standard error, with the command that fixes it.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "device/hid_locator.h"
#include "platform/programs/run_in_world.h"
#include "platform/programs/standard_descriptors.h"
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

int main() {
  if (!program_start::OpenStandardDescriptors()) {
    return 1;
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
