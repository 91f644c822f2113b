/*
 * Defines the state shared around the window with its starting values: no registration, no run
 * going, no result waiting.
 */
#include "app/window_state.h"

std::string WorkingDirectory;
win::HDEVNOTIFY NotificationHandle = nullptr;
bool ResultPending = false;
bool UpdateSucceeded = false;
bool UpdateRunInProgress = false;
UpdatedController RunController;
ControllerReturn RunControllerReturn = ControllerReturn::NotBack;
std::function<void()> BeforeResultProbe;
