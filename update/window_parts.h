// The parts of the window the update procedure uses: the progress bar it moves and the directory
// the image's path starts with. The window lies above the procedure and hands them down: app/
// installs its progress bar here when the window is made and sets WorkingDirectoryPrefix, so the
// procedure links with the layers beneath it alone.
#pragma once

#include <string>

class TProgressBar;

// The bar the procedure moves from now on; null takes it away (the window is gone).
void InstallProgressBar(TProgressBar* bar);

// The installed bar's position; 0 while there is none.
int ProgressPosition();
// Moves the installed bar; nothing while there is none.
void SetProgressPosition(int position);

// WorkingDirectory followed by one backslash, whatever the directory ends with; set by the
// window when it is made.
extern std::string WorkingDirectoryPrefix;
