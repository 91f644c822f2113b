// Starts the updater on the emulated machine: the world is made first, devices are plugged into
// it, then the window is created and the test drives it by clicks, notifications and time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/screens.h"
#include "app/window_state.h"
#include "device/device_handle.h"
#include "platform/widgets/application.h"
#include "protocol/packets.h"
#include "sim/emulated_windows/emulated_system.h"
#include "sim/test_driver.h"

using Names = std::vector<std::string>;

inline sim::ControllerOptions Bootloader() {
  return sim::ControllerOptions{};
}

inline sim::ControllerOptions PadInNormalMode() {
  sim::ControllerOptions options;
  options.startInBootloader = false;
  return options;
}

// What a person sees of each idle screen, right after it was set up.
inline const Names ReadyScreen = {"Image1", "Image6", "Image14", "Button3"};
inline const Names ControllerScreen = {"Image1", "Image18"};
inline const Names EmptyWindow = {"Image1"};

class UpdaterWindow : public ::testing::Test {
 public:
  void MakeWorld(const sim::WorldOptions& options = {}) {
    driver_ = std::make_unique<sim::TestDriver>(options);
  }
  sim::TestDriver& d() {
    if (!driver_) {
      MakeWorld();
    }
    return *driver_;
  }
  void StartUpdater() {
    d().Start([] { Application->CreateForm(Form1); });
    start_ = d().Elapsed();
  }
  // Runs the world until ms after the window was created.
  void RunUntilSinceStart(std::uint32_t ms) {
    const std::uint32_t now = d().Elapsed() - start_;
    ASSERT_LE(now, ms);
    d().RunFor(ms - now);
  }
  std::uint32_t SinceStart() { return d().Elapsed() - start_; }

  // The scene pictures visible now.
  Names Scenes() {
    Names scenes;
    for (const std::string& name : d().Visible()) {
      if (name != "Image1" && name.rfind("Image", 0) == 0 && !IsBanner(name)) {
        scenes.push_back(name);
      }
    }
    return scenes;
  }
  static bool IsBanner(const std::string& name) {
    return name == "Image13" || name == "Image14" || name == "Image15" || name == "Image16" ||
           name == "Image17";
  }
  // The emulated system's account of what the window holds.
  int OpenDeviceHandles() { return d().system().OpenDeviceHandles(); }
  int DeviceNotificationRegistrations() { return d().system().NotificationRegistrations(); }
  int InvalidCloses() { return d().system().InvalidCloses(); }

  bool Button3Usable() { return Form1->Button3->Visible() && Form1->Button3->Enabled(); }

  // Reports written to any device so far.
  int ReportsWritten() {
    const auto& lines = d().TraceLines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find(" out ") != std::string::npos;
    }));
  }

  // The failure screen as the result timer leaves it, still before the return to an idle screen.
  void ShowFailureScreen() {
    StopAnimation();
    HideScenes();
    Form1->Image12->Show();
    Form1->Timer2->SetEnabled(true);
    HideBanners();
    Form1->Image17->Show();
  }

  std::unique_ptr<sim::TestDriver> driver_;
  std::uint32_t start_ = 0;
};
