// The parts of the window the update procedure uses: the progress bar it moves and the directory
// the image's path starts with. The window lies above the procedure, so they are declared here and
// defined by app/ (app/window_parts.cpp over ProgressBar1, app/window_state.cpp); nothing below
// the window includes it.
#pragma once

#include <string>

int ProgressPosition();
void SetProgressPosition(int position);

// WorkingDirectory followed by one backslash, whatever the directory ends with.
extern std::string WorkingDirectoryPrefix;
