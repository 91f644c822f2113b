/*
 * Holds the one pointer through which the widget layer reaches its window system; a later install
 * replaces the earlier and deletes nothing.
 */
#include "platform/widgets/window_system.h"

#include <cstdio>
#include <cstdlib>

namespace {
WindowSystem* installed = nullptr;
}  // namespace

void InstallWindowSystem(WindowSystem* windowSystem) {
  installed = windowSystem;
}

WindowSystem& CurrentWindowSystem() {
  if (installed == nullptr) {
    std::fputs("no window system installed\n", stderr);
    std::abort();
  }
  return *installed;
}

WindowSystem* InstalledWindowSystem() {
  return installed;
}
