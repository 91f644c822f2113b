// The words updater-sim gives the window's screens, in its terminal display, its screenshots'
// names and its tests. Which screen shows is the window's own knowledge (CurrentScreen in
// app/visible_screen.h); this only names it.
#pragma once

#include <string>

#include "app/visible_screen.h"

namespace updater_sim {

// "no-device", "controller", "ready", "updating", "success" or "failure".
const std::string& ScreenName(VisibleScreen screen);
// Whether a screen is one of the idle screens (no-device, controller, ready).
bool IsIdleScreen(VisibleScreen screen);

}  // namespace updater_sim
