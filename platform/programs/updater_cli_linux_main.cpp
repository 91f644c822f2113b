// `updater-cli` for Linux: the updater from a terminal, on the Linux device system (hidraw nodes
// through libudev), with no window. Controllers are listed and told apart by where they are
// plugged in (the USB port above their nodes), which a controller keeps when it restarts in the
// other mode; a node this user may not open is told with the window's own words.
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "device/hid_locator.h"
#include "platform/programs/cli/updater_cli_program.h"
#include "platform/programs/standard_descriptors.h"
#include "platform/win/linux/access_refusal_notice.h"
#include "platform/win/linux/controller_places.h"
#include "platform/win/linux/linux_system.h"

namespace {

// The controller's USB device, which the update-mode request finds by its path and writes to.
constexpr std::uint16_t kModeRequestPid = 0x7F30;

std::filesystem::path ProgramFile() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path("updater-cli") : program;
}

int TerminalColumns() {
  winsize size{};
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

std::vector<cli::ListedController> ListControllers() {
  std::vector<cli::ListedController> listed;
  for (const linux_win::PlacedNode& node : linux_win::ListPlacedNodes()) {
    cli::ListedController controller;
    controller.vendorId = node.vendorId;
    controller.productId = node.productId;
    controller.serial = node.serial;
    controller.device = node.devnode;
    controller.port = node.port;
    listed.push_back(std::move(controller));
  }
  return listed;
}

// The path a chain of symbolic links leads to, link by link (not realpath, which a test bed's
// device redirection answers in its own way); nothing when it leads nowhere.
std::optional<std::string> FollowLinks(const std::string& text) {
  std::filesystem::path path = std::filesystem::path(text).lexically_normal();
  std::error_code error;
  // As many links as the kernel follows before it gives up.
  for (int links = 0; links < 40; ++links) {
    if (!std::filesystem::is_symlink(path, error)) {
      if (!std::filesystem::exists(path, error)) {
        return std::nullopt;
      }
      return path.string();
    }
    const std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error) {
      return std::nullopt;
    }
    path = (target.is_absolute() ? target : path.parent_path() / target).lexically_normal();
  }
  return std::nullopt;
}

// --device takes a node --list gave, or any path to it (a symlink among them): the controller
// there now, in whichever mode; or a USB port (whatever controller is plugged in there, now or
// later). A port's name has no '/', so text with one is a path, wherever it points.
cli::ControllerFilter::Belongs ChooseController(const std::string& device, std::string& error) {
  const bool isPath = device.find('/') != std::string::npos;
  std::string node = device;
  if (isPath) {
    const std::optional<std::string> resolved = FollowLinks(device);
    if (!resolved) {
      error = "no controller at " + device + " (see --list)";
      return {};
    }
    node = *resolved;
  }
  std::string port;
  for (const linux_win::PlacedNode& placed : linux_win::ListPlacedNodes()) {
    if (isPath ? placed.devnode == node : placed.port == device) {
      if (isPath && cli::ModeOf(placed.vendorId, placed.productId).empty()) {
        error = device + " is no controller (see --list)";
        return {};
      }
      port = placed.port;
      break;
    }
  }
  if (port.empty()) {
    if (isPath) {
      error = "no controller at " + device + " (see --list)";
      return {};
    }
    port = device;  // a port where the controller is yet to be plugged in
  }
  return [port](const std::string& interfacePath) {
    const std::optional<std::string> at = linux_win::PortOfInterface(interfacePath);
    return at && *at == port;
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (!program_start::OpenStandardDescriptors()) {
    return 1;
  }
  // A reader that went away (`updater-cli --json | head`) must not end an update half written:
  // the write fails instead, the update goes on, and a result that cannot be written is told on
  // standard error with the status that says so.
  std::signal(SIGPIPE, SIG_IGN);
  linux_win::LinuxSystem world;
  cli::RefusalListener listener;
  linux_win::AccessRefusalNotice notice(
      {{BootloaderVid, BootloaderPid}, {PadVid, PadPid}, {PadVid, kModeRequestPid}},
      [&listener](const std::string& devnode) {
        if (listener) {
          listener(devnode, linux_win::RefusalMessage(
                                devnode, linux_win::FindRuleSituation(linux_win::UdevRuleFolders(),
                                                                      ProgramFile())));
        }
      });
  world.OnRefusedOpen([&notice](const linux_win::InterfacePath& path, const std::string& devnode) {
    notice.Refused(path, devnode);
  });
  cli::CliHost host;
  host.world = &world;
  host.program = cli::CliProgramName(argc > 0 ? argv[0] : nullptr);
  host.stderrIsTerminal = isatty(STDERR_FILENO) != 0;
  host.terminalColumns = TerminalColumns;
  // Every other signal a person or a program sends to end a process, whose default would leave
  // the controller half written without a word.
  host.interruptSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
  host.listControllers = ListControllers;
  host.chooseController = ChooseController;
  host.listenForRefusals = [&listener](cli::RefusalListener l) { listener = std::move(l); };
  return cli::RunUpdaterCli(std::vector<std::string>(argv + 1, argv + argc), host);
}
