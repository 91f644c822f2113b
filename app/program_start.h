// The process start shared by every program: each main installs its world and window system
// first, then hands over here.
#pragma once

// Initialises the application object, creates Form1 and runs the message loop until the window
// has closed. Any exception that escapes is shown in the standard message box. Returns 0.
int RunUpdater();
