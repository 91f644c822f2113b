// Which of the window's screens a person sees now, told from the banner that shows (the
// controller screen has its scene above any banner and none of its own).
#pragma once

enum class VisibleScreen { NoDevice, Controller, Ready, Updating, Success, Failure };

VisibleScreen CurrentScreen();
