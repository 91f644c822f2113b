// `updater` for Linux: the system on the Qt window system and the Linux device system (hidraw
// nodes through libudev). It takes no arguments.
#include "platform/programs/run_in_world.h"
#include "platform/widgets/qt/qt_window_system.h"
#include "platform/win/linux/linux_system.h"

int main() {
  linux_win::LinuxSystem world;
  QtWindowSystem windows;
  return RunUpdaterIn(world, windows);
}
