#include "platform/programs/cli/updater_cli_program.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "app/program_start.h"
#include "platform/programs/carried_image.h"
#include "platform/programs/cli/cli_report.h"
#include "platform/programs/cli/cli_text.h"
#include "platform/programs/cli/cli_user.h"
#include "platform/programs/cli/traffic_counter.h"
#include "platform/programs/cli/updater_cli_options.h"
#include "platform/programs/cli/world_controllers.h"
#include "platform/widgets/headless/headless_window_system.h"
#include "platform/widgets/timer.h"
#include "platform/widgets/window_system.h"

namespace cli {

namespace {

// How often the user looks at the window when nothing else happens.
constexpr std::uint32_t kUserTickMs = 100;

std::atomic<bool> Interrupted{false};

// The signals that end an update as Ctrl-C does (the platform's main names them), kept where the
// handler can read them without touching anything that allocates.
constexpr std::size_t kMostInterruptSignals = 8;
int InterruptSignals[kMostInterruptSignals];
std::size_t InterruptSignalCount = 0;

extern "C" void OnInterrupt(int) {
  Interrupted = true;
  // A second one ends the program at once.
  for (std::size_t i = 0; i < InterruptSignalCount; ++i) {
    std::signal(InterruptSignals[i], SIG_DFL);
  }
}

void CatchInterrupts(const std::vector<int>& signals) {
  InterruptSignalCount = std::min(signals.size(), kMostInterruptSignals);
  std::copy_n(signals.begin(), InterruptSignalCount, InterruptSignals);
  for (std::size_t i = 0; i < InterruptSignalCount; ++i) {
    std::signal(InterruptSignals[i], OnInterrupt);
  }
}

void ReleaseInterrupts() {
  for (std::size_t i = 0; i < InterruptSignalCount; ++i) {
    std::signal(InterruptSignals[i], SIG_DFL);
  }
  InterruptSignalCount = 0;
}

// Writes text to standard output and makes sure it went: a script that reads the result must not
// be told nothing by a program that says all went well.
bool WriteOut(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

// The version of the program, as the build gives it.
#ifndef UPDATER_VERSION
#define UPDATER_VERSION "unknown"
#endif

// Writes what --help, --list and --version say; false when it did not reach standard output.
int WriteOrFail(const std::string& text, const std::string& program, const char* what) {
  if (!WriteOut(text)) {
    std::fprintf(stderr, "%s: cannot write %s to standard output: %s\n", program.c_str(), what,
                 std::strerror(errno));
    return kFailed;
  }
  return 0;
}

std::string VersionText(const std::string& program, bool json) {
  const carried_image::CarriedImage image = carried_image::ReadCarriedImage();
  if (json) {
    return JsonObject()
               .Text("event", "version")
               .Text("program", program)
               .Text("version", UPDATER_VERSION)
               .TextOrNull("firmware", image.version)
               .Text("image_file", image.fileName)
               .Number("image_bytes", image.length)
               .Line() +
           "\n";
  }
  char bytes[64];
  std::snprintf(bytes, sizeof bytes, "%u bytes from 0x%06X", static_cast<unsigned>(image.length),
                static_cast<unsigned>(image.startAddress));
  return program + " " + UPDATER_VERSION +
         "\nfirmware image: " + image.version.value_or("(no version text)") + " (" +
         image.fileName + ", " + bytes + ")\n";
}

// The one result line: for a person, within 80 columns; with --json, the result event.
std::string ResultText(const std::string& program, bool json, int status, const std::string& result,
                       const std::string& reason, const std::string& outcome,
                       const TrafficCounter* traffic) {
  // traffic: the update started, and what went over the wire counts.
  if (json) {
    JsonObject line;
    line.Text("event", "result")
        .Text("result", result)
        .Number("exit_status", status)
        .Text("reason", reason);
    if (traffic != nullptr) {
      line.Number("packets", traffic->Packets()).Number("rewinds", traffic->Rewinds());
    }
    return line.Line() + "\n";
  }
  // Escaped: a text given on the command line (--device) and echoed in the reason cannot make a
  // second line, nor send a terminal its control sequences.
  return FitLine(Printable(program), Printable(outcome), kDefaultColumns) + "\n";
}

// Writes the result line and gives the exit status: a result that cannot be written is no
// success.
int TellResult(const std::string& text, const std::string& program, int status) {
  if (!WriteOut(text)) {
    // The result still reaches the person, and the status says it did not reach its reader.
    std::fprintf(stderr, "%s: cannot write the result to standard output (%s): %s", program.c_str(),
                 std::strerror(errno), text.c_str());
    return status == kSucceeded ? kFailed : status;
  }
  return status;
}

}  // namespace

std::string CliProgramName(const char* argv0) {
  std::string name = argv0 != nullptr ? argv0 : "updater-cli";
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) {
    name.erase(0, slash + 1);
  }
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) {
    name.erase(name.size() - 4);
  }
  return name.empty() ? "updater-cli" : name;
}

int RunUpdaterCli(const std::vector<std::string>& args, const CliHost& host) {
  const ParsedCliOptions parsed = ParseCliOptions(args);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", host.program.c_str(),
                 Printable(parsed.error).c_str(), host.program.c_str());
    return kUsageError;
  }
  const CliOptions& options = parsed.options;
  if (options.help) {
    return WriteOrFail(CliUsage(host.program), host.program, "the help");
  }
  if (options.version) {
    return WriteOrFail(VersionText(host.program, options.json), host.program, "the version");
  }
  if (options.list) {
    std::vector<ListedController> present;
    if (host.listControllers) {
      present = host.listControllers();
    } else {
      win::InstallSystem(host.world);
      present = ListControllersOfWorld();
      win::InstallSystem(nullptr);
    }
    std::vector<ListedController> controllers;
    for (ListedController& c : present) {
      if (!ModeOf(c.vendorId, c.productId).empty()) {
        controllers.push_back(std::move(c));
      }
    }
    return WriteOrFail(options.json ? ListingJson(controllers) : ListingTable(controllers),
                       host.program, "the list");
  }

  ControllerFilter::Belongs belongs;
  if (!options.device.empty()) {
    std::string error;
    if (host.chooseController) {
      belongs = host.chooseController(options.device, error);
    } else {
      win::InstallSystem(host.world);
      belongs = ChooseControllerOfWorld(options.device, options.switchToUpdateMode, error);
      win::InstallSystem(nullptr);
    }
    if (!belongs) {
      const std::string reason = error.empty() ? "no controller at " + options.device : error;
      return TellResult(ResultText(host.program, options.json, kNoController, kNoControllerResult,
                                   reason, reason, nullptr),
                        host.program, kNoController);
    }
  }

  const carried_image::CarriedImage image = carried_image::ReadCarriedImage();
  ControllerFilter filter(*host.world, belongs);
  ResultPause pause(filter);
  TrafficCounter traffic(pause);
  HeadlessWindowSystem windows;
  win::InstallSystem(&traffic);
  InstallWindowSystem(&windows);
  Interrupted = false;
  CatchInterrupts(host.interruptSignals);
  int status = kFailed;
  std::string result = kFailure;
  std::string reason = "the window closed without a result";
  std::string outcome = result + ": " + reason;
  bool updateStarted = false;
  ReportSettings reportSettings;
  reportSettings.program = host.program;
  reportSettings.quiet = options.quiet;
  reportSettings.json = options.json;
  reportSettings.terminal = host.stderrIsTerminal;
  reportSettings.columns = host.terminalColumns;
  CliReport report(reportSettings, stderr, stdout);
  {
    TApplication application;
    CliUser::Settings settings;
    settings.waitMs = options.waitSeconds * 1000u;
    settings.switchToUpdateMode = options.switchToUpdateMode;
    settings.totalSteps = image.readable ? image.finalStep : 0;
    CliUser user(settings, windows, traffic, &pause, Interrupted, report);
    if (host.listenForRefusals) {
      host.listenForRefusals([&user](const std::string& devnode, const std::string& message) {
        user.AccessRefused(devnode, message);
      });
    }
    application.AddObserver(&user);
    TTimer look(nullptr);
    look.SetInterval(kUserTickMs);
    look.OnTimer = [&user](TObject*) { user.Tick(); };
    RunUpdater();
    application.RemoveObserver(&user);
    if (host.listenForRefusals) {
      host.listenForRefusals(nullptr);
    }
    // A run that ends without a verdict (the window closed some other way) is no success.
    if (user.ExitStatus()) {
      status = *user.ExitStatus();
      result = user.Result();
      reason = user.Reason();
      outcome = user.Outcome();
    }
    updateStarted = user.UpdateStarted();
  }
  ReleaseInterrupts();
  InstallWindowSystem(nullptr);
  win::InstallSystem(nullptr);
  report.EndProgressLine();
  if (updateStarted) {
    report.Tell(std::to_string(traffic.Packets()) + " packets written, " +
                std::to_string(traffic.Rewinds()) + " rewinds");
  }
  return TellResult(ResultText(host.program, options.json, status, result, reason, outcome,
                               updateStarted ? &traffic : nullptr),
                    host.program, status);
}

}  // namespace cli
