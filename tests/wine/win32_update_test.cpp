// Whole update runs on the emulated machine in the real Win32 window, played by the automatic
// user: the run must reach the success screen with the image in the controller's flash. With a
// directory argument, the window's client area is saved at every change of what is visible.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "app/form1.h"
#include "app/program_start.h"
#include "platform/programs/updater_sim/updater_sim_auto.h"
#include "platform/programs/updater_sim/updater_sim_options.h"
#include "platform/programs/updater_sim/updater_sim_screenshots.h"
#include "platform/programs/updater_sim/updater_sim_summary.h"
#include "platform/programs/updater_sim/updater_sim_world.h"
#include "platform/widgets/application.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/win32/win32_window_system.h"
#include "platform/widgets/window_system.h"
#include "platform/win/win_system.h"
#include "tests/wine/self_check.h"

namespace {

// Plays one run to its end, then judges it by the screens the automatic user met, the bytes in the
// controller's flash and, given a directory, the saved pictures.
void RunAutomatically(updater_sim::Scenario scenario, const std::string& screenshotDir) {
  updater_sim::SimOptions options;
  options.scenario = scenario;
  options.autoRun = true;
  updater_sim::SimWorld world(options, sim::ClockKind::Virtual);
  win::InstallSystem(&world.system());
  Win32WindowSystem windows(Win32WindowSystem::IdleTime::World);
  InstallWindowSystem(&windows);
  {
    TApplication application;
    updater_sim::AutoUser::Settings settings;
    settings.switchToUpdateMode = scenario == updater_sim::Scenario::AttachedInNormalMode;
    updater_sim::AutoUser user(world.clock(), settings);
    application.AddObserver(&user);
    std::optional<updater_sim::ScreenshotTaker> screenshots;
    if (!screenshotDir.empty()) {
      std::filesystem::create_directories(screenshotDir);
      screenshots.emplace(screenshotDir, [&windows](TForm& form, const std::string& path) {
        return windows.SaveClientArea(form, path);
      });
      application.AddObserver(&*screenshots);
    }

    world.Populate();
    CHECK(RunUpdater() == 0);

    CHECK(user.ExitStatus() == updater_sim::AutoUser::kSucceeded);
    CHECK(user.Outcome() == "success");
    const auto& screens = user.Screens();
    // Index of a screen's first appearance, or count if it never appeared: for ready, updating,
    // success, controller, at("updating") is 1 and at("failure") is 4, which equals count.
    const auto at = [&screens](const std::string& name) {
      return std::find(screens.begin(), screens.end(), name) - screens.begin();
    };
    const auto count = static_cast<long>(screens.size());
    CHECK(at("ready") < count);
    // No index exceeds count, so a strict less-than also proves that its left-hand screen was
    // seen.
    CHECK(at("ready") < at("updating"));
    CHECK(at("updating") < at("success"));
    CHECK(at("failure") == count);
    // The controller is back in normal mode after the update, so the idle screen that follows the
    // result is the controller screen.
    CHECK(screens.back() == "controller");

    const sim::BuiltinController* controller = world.Controller();
    CHECK(controller != nullptr);
    auto* memo = dynamic_cast<TMemo*>(Form1 != nullptr ? Form1->FindComponent("Memo1") : nullptr);
    if (controller != nullptr && memo != nullptr) {
      // The program's own verdict rests on a 16-bit checksum; this compares the flash itself with
      // the image text in the memo.
      CHECK(updater_sim::CompareFlashWithImage(memo->Lines()->Text(), controller->Stats().flash)
                .Matches());
    }
    if (screenshots) {
      CHECK(screenshots->Failure().empty());
      // One picture of each screen at least: ready, updating, success, the idle screen after.
      CHECK(screenshots->Saved().size() >= 4);
      for (const std::string& file : screenshots->Saved()) {
        std::error_code error;
        // On failure this overload does not throw but returns the largest uintmax_t, which would
        // pass the size test, so error has to be checked as well.
        CHECK(std::filesystem::file_size(file, error) > 1000 && !error);
      }
      // Each named after the screen it shows.
      auto named = [&](const std::string& screen) {
        for (const std::string& file : screenshots->Saved()) {
          // The 5 counts "-" and ".png": for "ready" the ending is 10 characters long. The length
          // is tested first because the unsigned subtraction below would wrap for a shorter name.
          if (file.size() > screen.size() + 5 &&
              file.compare(file.size() - screen.size() - 5, std::string::npos,
                           "-" + screen + ".png") == 0) {
            return true;
          }
        }
        return false;
      };
      CHECK(named("ready") && named("updating") && named("success"));
    }
    application.RemoveObserver(&user);
  }
  // The application is already destroyed here; both pointers are reset before windows and world go
  // out of scope, so neither is left dangling.
  InstallWindowSystem(nullptr);
  win::InstallSystem(nullptr);
}

const bool updateCase = wine_test::RegisterCase("auto-update", [](const std::string& argument) {
  RunAutomatically(updater_sim::Scenario::AttachedInUpdateMode, argument);
});

const bool normalModeCase =
    wine_test::RegisterCase("auto-update-normal-mode", [](const std::string& argument) {
      RunAutomatically(updater_sim::Scenario::AttachedInNormalMode, argument);
    });

// switchToUpdateMode stays false here, as in the first case, yet the same order of screens is
// demanded.
const bool plugLaterCase =
    wine_test::RegisterCase("auto-update-plug-later", [](const std::string& argument) {
      RunAutomatically(updater_sim::Scenario::PluggedLater, argument);
    });

}  // namespace
