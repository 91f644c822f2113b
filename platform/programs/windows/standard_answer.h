// How a window program of Windows hands a short text (its help, its version) to whoever started
// it: it has no console of its own, so the text goes to the standard handle it was given (a
// console's output redirected, a pipe, a file) and otherwise into a message box. Behind a neutral
// declaration: <windows.h> and the system's win_api.h never meet in one file.
#pragma once

#include <string>

namespace program_start {

// mistake: the text is a complaint about the command line (standard error; a warning box).
void GiveAnswer(const std::string& caption, const std::string& text, bool mistake);

}  // namespace program_start
