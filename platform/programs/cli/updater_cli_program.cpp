#include "platform/programs/cli/updater_cli_program.h"

#include <atomic>
#include <csignal>
#include <cstdio>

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

extern "C" void OnInterrupt(int) {
  Interrupted = true;
  // A second Ctrl-C ends the program at once.
  std::signal(SIGINT, SIG_DFL);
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
    std::fputs(CliUsage(host.program).c_str(), stdout);
    return 0;
  }

  TrafficCounter traffic(*host.world);
  HeadlessWindowSystem windows;
  win::InstallSystem(&traffic);
  InstallWindowSystem(&windows);
  Interrupted = false;
  std::signal(SIGINT, OnInterrupt);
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
  std::signal(SIGINT, SIG_DFL);
  InstallWindowSystem(nullptr);
  win::InstallSystem(nullptr);
  std::printf("%s: %s\n", host.program.c_str(), summary.c_str());
  std::fflush(stdout);
  return status;
}

}  // namespace cli
