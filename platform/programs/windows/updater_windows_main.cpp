// `updater.exe` for Windows: the system on the Win32 window system and the native Windows device
// system. It takes no arguments.
#include "platform/programs/run_in_world.h"
#include "platform/widgets/win32/win32_window_system.h"
#include "platform/win/native/native_system.h"

int main() {
  native_win::NativeSystem world;
  Win32WindowSystem windows;
  return RunUpdaterIn(world, windows);
}
