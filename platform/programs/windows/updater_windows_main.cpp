// `updater.exe` for Windows: the system on the Win32 window system and the native Windows device
// system. It takes no arguments.
#include "app/program_start.h"
#include "platform/widgets/application.h"
#include "platform/widgets/win32/win32_window_system.h"
#include "platform/widgets/window_system.h"
#include "platform/win/native/native_system.h"
#include "platform/win/win_system.h"

int main() {
  native_win::NativeSystem world;
  win::InstallSystem(&world);
  int status = 0;
  {
    Win32WindowSystem windows;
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
