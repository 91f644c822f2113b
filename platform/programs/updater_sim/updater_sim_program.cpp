#include "platform/programs/updater_sim/updater_sim_program.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/programs/updater_sim/updater_sim_auto.h"
#include "platform/programs/updater_sim/updater_sim_options.h"
#include "platform/programs/updater_sim/updater_sim_output_file.h"
#include "platform/programs/updater_sim/updater_sim_screenshots.h"
#include "platform/programs/updater_sim/updater_sim_summary.h"
#include "platform/programs/updater_sim/updater_sim_terminal.h"
#include "platform/programs/updater_sim/updater_sim_world.h"
#include "platform/widgets/application.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/headless/headless_window_system.h"
#include "platform/win/win_system.h"
#include "sim/trace.h"

namespace updater_sim {

namespace {

// The image the run should have written: the Intel HEX lines the window carries.
std::string EmbeddedImageText() {
  if (Application == nullptr || Application->MainForm() == nullptr) {
    return {};
  }
  auto* memo = dynamic_cast<TMemo*>(Application->MainForm()->FindComponent("Memo1"));
  return memo != nullptr ? memo->Lines()->Text() : std::string();
}

int UsageError(const SimHost& host, const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", host.program.c_str(),
               message.c_str(), host.program.c_str());
  return kUsageError;
}

// Everything that lives as long as one run, built in this order and torn down in the reverse: the
// application's forms go while the window system and the world they call into still exist.
int Run(const SimOptions& options, const SimHost& host, OutputFile& traceFile) {
  const auto realStart = std::chrono::steady_clock::now();

  SimWorld world(options, options.headless && !options.realClock ? sim::ClockKind::Virtual
                                                                 : sim::ClockKind::Real);
  win::InstallSystem(&world.system());

  std::unique_ptr<WindowSystem> windowSystem;
  if (options.headless) {
    windowSystem = std::make_unique<HeadlessWindowSystem>();
  } else {
    windowSystem = host.makeWindowSystem();
  }
  InstallWindowSystem(windowSystem.get());

  // The trace is made only when it is written: watching every repaint moment costs a run that
  // nobody reads.
  std::optional<sim::Trace> trace;
  if (traceFile.IsOpen()) {
    trace.emplace(world.clock(), world.bus());
    trace->WriteTo(&traceFile);
    trace->KeepLines(false);
  }
  BootloaderTraffic traffic;
  world.bus().AddObserver(&traffic);

  // A device model that breaks leaves the emulated machine without a truthful device: nothing
  // the run could show after that means anything.
  world.bus().SetFailureHandler([&](const std::string& why) {
    traceFile.Flush();
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", host.program.c_str(), why.c_str());
    std::fflush(stderr);
    std::_Exit(kDeviceModelBroken);
  });

  int status = 0;
  {
    TApplication application;
    if (trace) {
      application.AddObserver(&*trace);
    }

    std::optional<AutoUser> autoUser;
    if (options.autoRun) {
      AutoUser::Settings settings;
      settings.switchToUpdateMode =
          options.deviceModelCommand.empty() && options.scenario == Scenario::AttachedInNormalMode;
      autoUser.emplace(world.clock(), settings);
      application.AddObserver(&*autoUser);
    }
    std::optional<TerminalDisplay> terminal;
    if (options.autoRun && options.headless) {
      terminal.emplace(
          stdout, host.stdoutIsTerminal, [&world] { return world.clock().Now(); },
          host.runEndPosition);
      application.AddObserver(&*terminal);
    }
    std::optional<ScreenshotTaker> screenshots;
    if (!options.headless && !options.screenshotDir.empty()) {
      WindowSystem* shown = windowSystem.get();
      screenshots.emplace(options.screenshotDir, [shown](TForm& form, const std::string& path) {
        return shown->SaveClientArea(form, path);
      });
      application.AddObserver(&*screenshots);
    }

    world.Populate();
    host.runUpdater();

    if (autoUser) {
      status = autoUser->ExitStatus().value_or(AutoUser::kNoResult);
    }
    if (terminal) {
      terminal->Finish();
    }
    // Output that could not be written completely fails the run whatever its outcome: a
    // trace cut short or a missing picture must not pass for a whole record of a success.
    std::string outputFailure;
    if (traceFile.IsOpen() && !traceFile.Close()) {
      outputFailure =
          "could not write the trace file " + options.traceFile + ": " + traceFile.Error();
    } else if (screenshots && !screenshots->Failure().empty()) {
      outputFailure = "could not save the screenshot " + screenshots->Failure();
    }
    if (!outputFailure.empty()) {
      status = kOutputFailed;
    }
    if (autoUser) {
      RunSummary summary;
      summary.outcome = autoUser->ExitStatus() ? autoUser->Outcome() : "no result";
      summary.exitStatus = status;
      summary.packets = traffic.Packets();
      summary.rewinds = traffic.Rewinds();
      if (const sim::BuiltinController* controller = world.Controller()) {
        summary.flash = CompareFlashWithImage(EmbeddedImageText(), controller->Stats().flash);
      }
      summary.worldMs = world.clock().Now();
      summary.realSeconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
      if (screenshots) {
        std::printf("screenshots: %zu in %s\n", screenshots->Saved().size(),
                    options.screenshotDir.c_str());
      }
      std::fputs(SummaryText(summary).c_str(), stdout);
      if (terminal) {
        terminal->Result(summary.outcome, status);
      }
    }
    std::fflush(stdout);
    if (!outputFailure.empty()) {
      std::fprintf(stderr, "%s: %s\n", host.program.c_str(), outputFailure.c_str());
    }

    // The observers go before the application, which must not call them on its way out.
    if (screenshots) {
      application.RemoveObserver(&*screenshots);
    }
    if (terminal) {
      application.RemoveObserver(&*terminal);
    }
    if (autoUser) {
      application.RemoveObserver(&*autoUser);
    }
    if (trace) {
      application.RemoveObserver(&*trace);
    }
  }
  InstallWindowSystem(nullptr);
  windowSystem.reset();
  world.bus().RemoveObserver(&traffic);
  win::InstallSystem(nullptr);
  return status;
}

}  // namespace

std::string ProgramName(const char* argv0) {
  std::string name = argv0 != nullptr && *argv0 != '\0' ? argv0 : "updater-sim";
  auto separator = name.find_last_of("/\\");
  return separator == std::string::npos ? name : name.substr(separator + 1);
}

int RunUpdaterSim(const std::vector<std::string>& args, const SimHost& host) {
  ParsedOptions parsed = ParseSimOptions(args);
  if (!parsed.error.empty()) {
    return UsageError(host, parsed.error);
  }
  const SimOptions& options = parsed.options;
  if (options.help) {
    std::fputs(SimUsage(host.program, host.deviceModelsUnavailable.empty()).c_str(), stdout);
    return 0;
  }
  if (!options.deviceModelCommand.empty() && !host.deviceModelsUnavailable.empty()) {
    return UsageError(host, "--device-model: " + host.deviceModelsUnavailable);
  }
  if (host.runUpdater == nullptr) {
    std::fprintf(stderr, "%s: no updater to run\n", host.program.c_str());
    return kUsageError;
  }
  if (!options.headless && !host.makeWindowSystem) {
    if (host.startWindowProgram) {
      // The window lives in a program of its own; it reads the same command line again.
      return host.startWindowProgram();
    }
    return UsageError(host, "this build has no window: run it with --headless");
  }

  // Binary: the trace's lines end in a bare line feed on every platform, as tools reading it
  // expect.
  OutputFile traceFile;
  if (!options.traceFile.empty() && !traceFile.Open(options.traceFile, host.openOutput)) {
    std::fprintf(stderr, "%s: cannot write the trace file %s: %s\n", host.program.c_str(),
                 options.traceFile.c_str(), traceFile.Error().c_str());
    return kUsageError;
  }
  if (!options.screenshotDir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options.screenshotDir, error);
    if (error || !std::filesystem::is_directory(options.screenshotDir)) {
      std::fprintf(stderr, "%s: cannot make the screenshot directory %s\n", host.program.c_str(),
                   options.screenshotDir.c_str());
      return kUsageError;
    }
  }
  return Run(options, host, traceFile);
}

}  // namespace updater_sim
