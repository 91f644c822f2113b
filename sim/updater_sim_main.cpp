// updater-sim: the updater exactly as shipped, on an emulated machine with an emulated controller,
// in its window (Qt, offscreen when there is no display) or headless on a virtual clock.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/program_start.h"
#include "platform/widgets/application.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/headless/headless_window_system.h"
#include "platform/widgets/qt/qt_window_system.h"
#include "platform/widgets/window_system.h"
#include "platform/win/win_system.h"
#include "sim/trace.h"
#include "sim/updater_sim_auto.h"
#include "sim/updater_sim_options.h"
#include "sim/updater_sim_screenshots.h"
#include "sim/updater_sim_summary.h"
#include "sim/updater_sim_terminal.h"
#include "sim/updater_sim_world.h"

namespace {

// Also returned when the trace file or the screenshot directory cannot be made ready.
constexpr int kUsageError = 2;
constexpr int kDeviceModelBroken = 4;

// Keeps what follows the last slash: "/opt/bin/updater-sim" gives "updater-sim", and a name
// without a slash is kept whole. A null argv0 falls back to a fixed name.
std::string ProgramName(const char* argv0) {
  std::string name = argv0 != nullptr ? argv0 : "updater-sim";
  auto slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The image the run should have written: the Intel HEX lines the window carries.
std::string EmbeddedImageText() {
  if (Application == nullptr || Application->MainForm() == nullptr) {
    return {};
  }
  // A missing Memo1 and one that is not a TMemo both end as null here, and give empty text.
  auto* memo = dynamic_cast<TMemo*>(Application->MainForm()->FindComponent("Memo1"));
  return memo != nullptr ? memo->Lines()->Text() : std::string();
}

}  // namespace

// Checks the options, the trace file and the screenshot directory before building anything, so
// those errors return with no world made. After a run the status is 0 without an AutoUser; with
// one it is that user's exit status, or kNoResult when it has none.
int main(int argc, char** argv) {
  const std::string program = ProgramName(argc > 0 ? argv[0] : nullptr);
  sim::ParsedOptions parsed = sim::ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.c_str(),
                 parsed.error.c_str(), program.c_str());
    return kUsageError;
  }
  const sim::SimOptions& options = parsed.options;
  if (options.help) {
    std::fputs(sim::SimUsage(program).c_str(), stdout);
    return 0;
  }

  std::ofstream traceFile;
  if (!options.traceFile.empty()) {
    traceFile.open(options.traceFile, std::ios::out | std::ios::trunc);
    if (!traceFile) {
      std::fprintf(stderr, "%s: cannot write the trace file %s\n", program.c_str(),
                   options.traceFile.c_str());
      return kUsageError;
    }
  }
  if (!options.screenshotDir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options.screenshotDir, error);
    if (error || !std::filesystem::is_directory(options.screenshotDir)) {
      std::fprintf(stderr, "%s: cannot make the screenshot directory %s\n", program.c_str(),
                   options.screenshotDir.c_str());
      return kUsageError;
    }
  }

  // Taken after the checks above, so the reported real seconds cover building the world and the
  // run but not the option handling.
  const auto realStart = std::chrono::steady_clock::now();

  // Built in this order, torn down in the reverse: the application's forms go while the window
  // system and the world they call into still exist.
  sim::SimWorld world(options, options.headless ? sim::ClockKind::Virtual : sim::ClockKind::Real);
  win::InstallSystem(&world.system());

  std::unique_ptr<WindowSystem> windowSystem;
  // Points to the object windowSystem owns. It stays null in a headless run, which is why such a
  // run takes no screenshots.
  QtWindowSystem* qtWindows = nullptr;
  if (options.headless) {
    windowSystem = std::make_unique<HeadlessWindowSystem>();
  } else {
    auto qt = std::make_unique<QtWindowSystem>(QtWindowSystem::IdleTime::Real);
    qtWindows = qt.get();
    windowSystem = std::move(qt);
  }
  InstallWindowSystem(windowSystem.get());

  sim::Trace trace(world.clock(), world.bus());
  if (traceFile.is_open()) {
    trace.WriteTo(&traceFile);
  }
  sim::BootloaderTraffic traffic;
  world.bus().AddObserver(&traffic);

  // A device model that breaks leaves the emulated machine without a truthful device: nothing
  // the run could show after that means anything.
  world.bus().SetFailureHandler([&](const std::string& why) {
    // _Exit runs no destructors and need not flush the streams, so trace and output still in
    // buffers have to be written out here first.
    traceFile.flush();
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program.c_str(), why.c_str());
    std::fflush(stderr);
    std::_Exit(kDeviceModelBroken);
  });

  TApplication application;
  application.AddObserver(&trace);

  std::optional<sim::AutoUser> autoUser;
  if (options.autoRun) {
    sim::AutoUser::Settings settings;
    // The automatic user switches the device only when the scenario starts with it attached in
    // normal mode; an external device model command turns this off whatever the scenario is.
    settings.switchToUpdateMode = options.deviceModelCommand.empty() &&
                                  options.scenario == sim::Scenario::AttachedInNormalMode;
    autoUser.emplace(world.clock(), settings);
    application.AddObserver(&*autoUser);
  }
  std::optional<sim::TerminalDisplay> terminal;
  if (options.autoRun && options.headless) {
    terminal.emplace(stdout, isatty(STDOUT_FILENO) != 0, [&world] { return world.clock().Now(); });
    application.AddObserver(&*terminal);
  }
  std::optional<sim::ScreenshotTaker> screenshots;
  if (qtWindows != nullptr && !options.screenshotDir.empty()) {
    screenshots.emplace(options.screenshotDir, [qtWindows](TForm& form, const std::string& path) {
      return qtWindows->SaveClientArea(form, path);
    });
    application.AddObserver(&*screenshots);
  }

  // Comes after the observers are added, so bus events it causes reach the trace and the traffic
  // count as they happen.
  world.Populate();
  RunUpdater();

  int status = 0;
  if (autoUser) {
    status = autoUser->ExitStatus().value_or(sim::AutoUser::kNoResult);
  }
  if (terminal) {
    terminal->Finish();
  }
  // A failed save is reported on stderr but leaves the exit status as it was.
  if (screenshots && !screenshots->Failure().empty()) {
    std::fprintf(stderr, "%s: could not save the screenshot %s\n", program.c_str(),
                 screenshots->Failure().c_str());
  }
  if (autoUser) {
    sim::RunSummary summary;
    summary.outcome = autoUser->ExitStatus() ? autoUser->Outcome() : "no result";
    summary.exitStatus = status;
    summary.packets = traffic.Packets();
    summary.rewinds = traffic.Rewinds();
    // With no built-in controller there is no flash to compare, and summary.flash keeps its
    // default.
    if (const sim::BuiltinController* controller = world.Controller()) {
      summary.flash = sim::CompareFlashWithImage(EmbeddedImageText(), controller->Stats().flash);
    }
    // World time comes from the emulated clock and real time from steady_clock; in a headless run
    // the two need not be close.
    summary.worldMs = world.clock().Now();
    summary.realSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
    if (screenshots) {
      std::printf("screenshots: %zu in %s\n", screenshots->Saved().size(),
                  options.screenshotDir.c_str());
    }
    std::fputs(sim::SummaryText(summary).c_str(), stdout);
  }
  std::fflush(stdout);
  traceFile.flush();

  // traffic was declared after world and so is destroyed before it; removing it here keeps the bus
  // from holding a pointer to a dead observer.
  world.bus().RemoveObserver(&traffic);
  return status;
}
