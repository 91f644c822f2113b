// The updater on the emulated machine (virtual clock) in a real Win32 window: the world, the
// window system and the application installed for one test case, and removed again after it.
#pragma once

#include <optional>

#include "platform/programs/updater_sim/updater_sim_options.h"
#include "platform/programs/updater_sim/updater_sim_world.h"
#include "platform/widgets/application.h"
#include "platform/widgets/win32/win32_window_system.h"

namespace wine_test {

struct UpdaterInWindow {
  // The window is shown and its first messages handled: the screen the devices call for shows.
  explicit UpdaterInWindow(
      updater_sim::Scenario scenario = updater_sim::Scenario::AttachedInUpdateMode);
  ~UpdaterInWindow();
  UpdaterInWindow(const UpdaterInWindow&) = delete;
  UpdaterInWindow& operator=(const UpdaterInWindow&) = delete;

  void* Window() const;

  updater_sim::SimWorld world;
  Win32WindowSystem windows{Win32WindowSystem::IdleTime::World};
  std::optional<TApplication> application;
};

}  // namespace wine_test
