// Process-wide state that lives beside the window.
#pragma once

#include <functional>
#include <string>

#include "device/controller_return.h"
#include "platform/win/win_api.h"
#include "update/window_parts.h"  // WorkingDirectoryPrefix, which the handshake reads too

// The current directory as it was when the window was constructed, in the system ANSI code page.
extern std::string WorkingDirectory;
// The window's registration for HID device-interface notifications.
extern win::HDEVNOTIFY NotificationHandle;
// A finished update run waits for its result to be shown.
extern bool ResultPending;
// The last update run succeeded.
extern bool UpdateSucceeded;
// An update run is in progress (set by Button3Click for the length of its run). Notifications then
// leave the run's handle and the screen alone.
extern bool UpdateRunInProgress;
// The controller the last update run was for, noted as it began, and what the result found of it.
extern UpdatedController RunController;
extern ControllerReturn RunControllerReturn;
// Runs when a finished run's result is due, before the devices are probed for it; empty unless a
// program installs it. A program whose world may lose sight of the controller when it restarts
// (the page, where the browser may forget a device that left) installs a wait there until it can
// see the controller again, or knows it will not.
extern std::function<void()> BeforeResultProbe;
