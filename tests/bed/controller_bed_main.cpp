// controller-bed: the emulated controller at the kernel's HID interface. The bed's thread owns the
// emulated bus on the real clock; umockdev's worker thread hands it the reads and writes of the
// nodes. It runs under umockdev's preload library (it starts itself again under it when needed),
// so that its uevents reach the programs of the bed.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/programs/standard_descriptors.h"
#include "platform/programs/updater_sim/updater_sim_summary.h"
#include "platform/programs/updater_sim/updater_sim_world.h"
#include "platform/widgets/resources.h"
#include "sim/builtin_controller.h"
#include "sim/controller_wire_format.h"
#include "sim/trace.h"
#include "tests/bed/bed_options.h"
#include "tests/bed/kernel_device_mirror.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kDeviceModelBroken = 4;
constexpr const char* kPreload = "libumockdev-preload.so.0";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "controller-bed: %s\nTry 'controller-bed --help' for more information.\n",
               message.c_str());
  return kUsageError;
}

// Starts the bed again under the preload library unless it already runs under it. The fork guard
// comes first, so that every path call reaches the preload library through it: a multithreaded
// program (Chromium, Wine, the bed itself) that forks while one of its threads is inside the
// preload library's mutex would otherwise leave a child that waits forever before its exec.
void EnsurePreloaded(char** argv) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr) {
    return;
  }
  std::string value = std::string(CONTROLLER_BED_FORK_GUARD) + ":" + kPreload;
  if (preload != nullptr && *preload != '\0') {
    value += std::string(":") + preload;
  }
  setenv("LD_PRELOAD", value.c_str(), 1);
  // A sanitizer's runtime wants to be loaded first; the preload library comes before it here, in
  // the bed and in every program it starts.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asanOptions = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
  setenv("ASAN_OPTIONS", (asanOptions + "verify_asan_link_order=0").c_str(), 1);
  execv("/proc/self/exe", argv);
  std::fprintf(stderr, "controller-bed: cannot start under %s: %s\n", kPreload,
               std::strerror(errno));
  std::exit(1);
}

// The Intel HEX text the window carries: the file Memo1's lines come from.
std::string EmbeddedImageText() {
  const std::string form = EmbeddedResourceText("Form1.form");
  const std::size_t memo = form.find("\nMemo1:");
  if (memo == std::string::npos) {
    return {};
  }
  const std::size_t end = form.find('\n', memo + 1);
  const std::string line = form.substr(memo + 1, end - memo - 1);
  const std::size_t at = line.find("Lines=@");
  if (at == std::string::npos) {
    return {};
  }
  const std::size_t from = at + std::strlen("Lines=@");
  return EmbeddedResourceText(line.substr(from, line.find(' ', from) - from));
}

pid_t StartCommand(const std::vector<std::string>& command, const sigset_t& blocked) {
  const pid_t pid = fork();
  if (pid != 0) {
    return pid;
  }
  sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
  const int null = open("/dev/null", O_RDONLY);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    close(null);
  }
  std::vector<char*> argv;
  for (const std::string& arg : command) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  std::fprintf(stderr, "controller-bed: cannot run %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

int ExitStatusOf(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

// Ends the command, politely first; returns its exit status.
int EndCommand(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == pid) {
    return ExitStatusOf(status);
  }
  kill(pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return ExitStatusOf(status);
    }
    usleep(100 * 1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return ExitStatusOf(status);
}

// The signal waiting on the bed's signal descriptor, or 0.
int TakeSignal(int signals) {
  pollfd ready{signals, POLLIN, 0};
  signalfd_siginfo info{};
  if (poll(&ready, 1, 0) == 1 &&
      read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    return static_cast<int>(info.ssi_signo);
  }
  return 0;
}

// The controllers beside the first (--controllers): each its own model with its own flash, on a
// USB port of its own.
struct ExtraController {
  std::string id;
  std::shared_ptr<sim::BuiltinController> model;
};

// "pad", "pad2", "pad3", ...
std::string ControllerId(int index) {
  return index == 0 ? std::string(sim::kControllerId)
                    : std::string(sim::kControllerId) + std::to_string(index + 1);
}

// Plugs back in the extra controllers that are out; true when one was.
bool PlugExtras(sim::Bus& bus, std::vector<ExtraController>& extras) {
  bool plugged = false;
  for (ExtraController& extra : extras) {
    if (bus.Find(extra.id) == nullptr) {
      bus.Attach(extra.model);
      plugged = true;
    }
  }
  return plugged;
}

// Carries out one line of the bed's control; true when it says to end.
bool Obey(const std::string& line, updater_sim::SimWorld& world,
          std::vector<ExtraController>& extras) {
  if (line == "plug") {
    if (world.Controller() == nullptr) {
      std::fprintf(stderr, "controller-bed: plug: a device model plugs in its own devices\n");
    } else if (const bool first = world.PlugNow(); !PlugExtras(world.bus(), extras) && !first) {
      std::fprintf(stderr, "controller-bed: the controller is plugged in already\n");
    }
  } else if (line == "unplug") {
    // Out until the next plug, even a controller that was to be plugged in later.
    world.UnplugAll();
  } else if (line == "quit") {
    return true;
  } else if (!line.empty()) {
    std::fprintf(stderr, "controller-bed: say plug, unplug or quit, not '%s'\n", line.c_str());
  }
  return false;
}

// The flash and the state of one built-in controller, each line after prefix.
std::string ControllerSummary(const sim::BuiltinController& controller, const std::string& prefix) {
  const sim::ControllerStats& stats = controller.Stats();
  return prefix +
         updater_sim::FlashLine(
             updater_sim::CompareFlashWithImage(EmbeddedImageText(), stats.flash)) +
         prefix + "controller: " + (stats.inBootloader ? "in update mode" : "in normal mode") +
         ", start commands: " + std::to_string(stats.startApplicationCount) +
         ", update-mode requests: " + std::to_string(stats.modeRequests) + "\n";
}

// The traffic of every controller together; the first controller's lines as with one alone, each
// other's after its bus id.
std::string Summary(const updater_sim::SimWorld& world,
                    const updater_sim::BootloaderTraffic& traffic,
                    const std::vector<ExtraController>& extras) {
  std::string text = updater_sim::TrafficLine(traffic.Packets(), traffic.Rewinds());
  if (const sim::BuiltinController* controller = world.Controller()) {
    text += ControllerSummary(*controller, "");
  } else {
    text += updater_sim::FlashLine(std::nullopt);
  }
  for (const ExtraController& extra : extras) {
    text += ControllerSummary(*extra.model, extra.id + ": ");
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // Started with its output closed, the bed would give a node's descriptor the number of standard
  // error, and its messages would go where the program under test reads.
  if (!program_start::OpenStandardDescriptors()) {
    return 1;
  }
  const bed::ParsedBedOptions parsed =
      bed::ParseBedOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    return UsageError(parsed.error);
  }
  const bed::BedOptions& options = parsed.options;
  if (options.help) {
    std::fputs(bed::BedUsage().c_str(), stdout);
    return 0;
  }
  EnsurePreloaded(argv);
  std::signal(SIGPIPE, SIG_IGN);

  std::ofstream traceFile;
  if (!options.world.traceFile.empty()) {
    traceFile.open(options.world.traceFile);
    if (!traceFile) {
      return UsageError("--trace: cannot write " + options.world.traceFile);
    }
    // Every line reaches the file as it happens: a test waits for lines while the bed runs.
    traceFile << std::unitbuf;
  }

  // Signals and wake-ups arrive as descriptors the loop waits on. Every signal that ends a
  // program is taken here, so that however the bed is ended it ends its command, writes its
  // summary and takes its folder away. Blocked before any thread starts, they reach no thread.
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaddset(&blocked, signal);
  }
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
  const int signals = signalfd(-1, &blocked, SFD_CLOEXEC);
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

  int status = 0;
  {
    updater_sim::SimWorld world(options.world, sim::ClockKind::Real);
    updater_sim::BootloaderTraffic traffic;
    world.bus().AddObserver(&traffic);
    std::string modelFailure;
    world.bus().SetFailureHandler([&modelFailure](const std::string& why) { modelFailure = why; });
    bed::KernelDeviceMirror mirror(world.bus(), [wake] {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = write(wake, &one, sizeof one);
    });
    mirror.SetStrings(sim::kBootloaderVid, sim::kBootloaderPid, options.bootloader.serial,
                      options.bootloader.product);
    mirror.SetStrings(sim::kPadVid, sim::kPadPid, options.controller.serial,
                      options.controller.product);
    std::vector<ExtraController> extras;
    // The built-in controllers keep their ports whatever they plug in; a device model's ids take
    // the lowest free port each, so that its two modes meet at one port as a controller's do.
    if (options.world.deviceModelCommand.empty()) {
      for (int i = 0; i < options.controllers; ++i) {
        mirror.ReservePort(ControllerId(i), static_cast<unsigned>(i + 1));
      }
    }
    world.Populate();
    sim::ControllerOptions others = options.world.controller;
    if (options.othersInNormalMode) {
      others.startInBootloader = false;
    }
    for (int i = 1; i < options.controllers; ++i) {
      extras.push_back(
          {ControllerId(i), std::make_shared<sim::BuiltinController>(others, ControllerId(i))});
      world.bus().Attach(extras.back().model);
    }
    world.clock().RunDue();
    // The interfaces present at start are listed first, at 0.
    sim::Trace trace(world.clock(), world.bus());
    if (traceFile.is_open()) {
      for (const std::string& line : trace.Lines()) {
        traceFile << line << '\n';
      }
      trace.WriteTo(&traceFile);
    }

    const char* dir = std::getenv("UMOCKDEV_DIR");
    // The programs of the bed can plug and unplug too, through a FIFO named in their environment.
    const std::string controlPath = std::string(dir != nullptr ? dir : "/tmp") + "/bed-control";
    int control = -1;
    if (mkfifo(controlPath.c_str(), 0600) == 0) {
      // Held open for writing too, so that a writer closing it never makes it end.
      control = open(controlPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      setenv("CONTROLLER_BED_CONTROL", controlPath.c_str(), 1);
    }
    std::fprintf(stderr,
                 "controller-bed: the controller is at the kernel's HID interface of\n"
                 "  UMOCKDEV_DIR=%s LD_PRELOAD=%s CONTROLLER_BED_CONTROL=%s\n",
                 dir != nullptr ? dir : "", std::getenv("LD_PRELOAD"), controlPath.c_str());

    pid_t child = -1;
    int childFd = -1;
    if (!options.command.empty()) {
      child = StartCommand(options.command, blocked);
      childFd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    }
    int endingSignal = 0;  // the signal that ended the bed, if one did
    bool readInput = true;
    std::string input;
    std::string controlInput;
    bool done = false;
    while (!done) {
      world.clock().RunDue();
      mirror.ServeRequests();
      world.clock().RunDue();
      if (!modelFailure.empty()) {
        std::fprintf(stderr, "controller-bed: %s\n", modelFailure.c_str());
        status = kDeviceModelBroken;
        break;
      }
      int timeout = -1;
      if (const auto next = world.clock().NextEventAt()) {
        const std::uint64_t now = world.clock().Now();
        timeout = *next <= now ? 0 : static_cast<int>(std::min<std::uint64_t>(*next - now, 60000));
      }
      pollfd fds[5] = {{wake, POLLIN, 0},
                       {signals, POLLIN, 0},
                       {childFd, POLLIN, 0},
                       {readInput ? STDIN_FILENO : -1, POLLIN, 0},
                       {control, POLLIN, 0}};
      if (poll(fds, 5, timeout) < 0 && errno != EINTR) {
        break;
      }
      if (fds[0].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(wake, &count, sizeof count);
      }
      if (fds[1].revents != 0) {
        endingSignal = TakeSignal(signals);
        done = true;
      }
      if (fds[2].revents != 0) {
        int childStatus = 0;
        if (waitpid(child, &childStatus, WNOHANG) == child) {
          status = ExitStatusOf(childStatus);
          child = -1;
          done = true;
        }
      }
      for (int i : {3, 4}) {
        if (fds[i].revents == 0) {
          continue;
        }
        char buffer[256];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) {
          if (i == 3) {
            readInput = false;
          }
          continue;
        }
        std::string& pending = i == 3 ? input : controlInput;
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
          const std::string line = pending.substr(0, end);
          pending.erase(0, end + 1);
          if (Obey(line, world, extras)) {
            done = true;
          }
        }
      }
    }
    if (child > 0) {
      // Still running: the bed ends it, which never counts as success.
      const int childStatus = EndCommand(child);
      if (status == 0) {
        status = childStatus != 0 ? childStatus : 1;
      }
    }
    // A signal that came while the loop was held (a device model that did not answer) ends the
    // bed as one that came while it waited.
    if (endingSignal == 0) {
      endingSignal = TakeSignal(signals);
    }
    if (endingSignal != 0) {
      status = 128 + endingSignal;
    }
    if (childFd >= 0) {
      close(childFd);
    }
    if (control >= 0) {
      close(control);
      unlink(controlPath.c_str());
    }

    const std::string summary = Summary(world, traffic, extras);
    if (options.summaryFile.empty()) {
      std::fputs(summary.c_str(), stdout);
    } else {
      std::ofstream(options.summaryFile) << summary;
    }
    world.bus().RemoveObserver(&traffic);
  }
  return status;
}
