// `updater` for Linux: the system on the Qt window system and the Linux device system (hidraw
// nodes through libudev). It takes no arguments.
#include "app/program_start.h"
#include "platform/widgets/application.h"
#include "platform/widgets/qt/qt_window_system.h"
#include "platform/widgets/window_system.h"
#include "platform/win/linux/linux_system.h"
#include "platform/win/win_system.h"

int main() {
  linux_win::LinuxSystem world;
  win::InstallSystem(&world);
  int status = 0;
  {
    QtWindowSystem windows;
    InstallWindowSystem(&windows);
    {
      TApplication application;
      status = RunUpdater();
    }
    InstallWindowSystem(nullptr);
  }
  win::InstallSystem(nullptr);
  return status;
}
