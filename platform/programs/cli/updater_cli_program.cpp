#include "platform/programs/cli/updater_cli_program.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "app/program_start.h"
#include "platform/programs/cli/cli_user.h"
#include "platform/programs/cli/traffic_counter.h"
#include "platform/programs/cli/updater_cli_options.h"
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
                 parsed.error.c_str(), host.program.c_str());
    return kUsageError;
  }
  if (parsed.options.help) {
    if (!WriteOut(CliUsage(host.program))) {
      std::fprintf(stderr, "%s: cannot write the help to standard output: %s\n",
                   host.program.c_str(), std::strerror(errno));
      return kFailed;
    }
    return 0;
  }

  TrafficCounter traffic(*host.world);
  HeadlessWindowSystem windows;
  win::InstallSystem(&traffic);
  InstallWindowSystem(&windows);
  Interrupted = false;
  CatchInterrupts(host.interruptSignals);
  int status = kFailed;
  std::string summary;
  {
    TApplication application;
    CliUser::Settings settings;
    settings.program = host.program;
    settings.waitMs = parsed.options.waitSeconds * 1000u;
    settings.switchToUpdateMode = parsed.options.switchToUpdateMode;
    settings.quiet = parsed.options.quiet;
    settings.terminal = host.stderrIsTerminal;
    CliUser user(settings, windows, traffic, Interrupted, stderr);
    application.AddObserver(&user);
    TTimer look(nullptr);
    look.SetInterval(kUserTickMs);
    look.OnTimer = [&user](TObject*) { user.Tick(); };
    RunUpdater();
    application.RemoveObserver(&user);
    // A run that ends without a verdict (the window closed some other way) is no success.
    status = user.ExitStatus().value_or(kFailed);
    summary = user.Summary();
  }
  ReleaseInterrupts();
  InstallWindowSystem(nullptr);
  win::InstallSystem(nullptr);
  const std::string result = host.program + ": " + summary + "\n";
  if (!WriteOut(result)) {
    // The result still reaches the person, and the status says it did not reach its reader.
    std::fprintf(stderr, "%s: cannot write the result to standard output (%s): %s",
                 host.program.c_str(), std::strerror(errno), result.c_str());
    return status == kSucceeded ? kFailed : status;
  }
  return status;
}

}  // namespace cli
