// What every updater main does once it has made its world and window system: installs both for the
// whole run, with the one application object, and withdraws them before they go.
#pragma once

#include "app/program_start.h"
#include "platform/widgets/application.h"
#include "platform/widgets/window_system.h"
#include "platform/win/win_system.h"

inline int RunUpdaterIn(win::System& world, WindowSystem& windows) {
  win::InstallSystem(&world);
  InstallWindowSystem(&windows);
  int status = 0;
  {
    TApplication application;
    status = RunUpdater();
  }
  InstallWindowSystem(nullptr);
  win::InstallSystem(nullptr);
  return status;
}
