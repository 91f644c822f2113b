// What a person sees of the updater's window: the names of its visible controls and which of the
// window's screens they make.
#pragma once

#include <string>

class TForm;

namespace sim {

// The screen the visible controls make: "no-device", "controller", "ready", "updating",
// "success" or "failure".
std::string ScreenName(const TForm& form);
// Whether a screen is one of the idle screens (no-device, controller, ready).
bool IsIdleScreen(const std::string& screen);

}  // namespace sim
