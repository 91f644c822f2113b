// File names reach the system in Windows' form, as Wine presents a Linux file system: the root is
// drive Z: and the separators are backslashes ("/usr/bin/updater" is "Z:\usr\bin\updater"), so
// that the system's own path handling (the caption is the executable's name without extension)
// works unchanged.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/win_api.h"

namespace linux_win {

std::string ToWindowsPath(std::string_view linuxPath);

// Copies text into a caller's buffer the way GetModuleFileNameA does: truncated to size-1
// characters and terminated when it does not fit (then ERROR_INSUFFICIENT_BUFFER and the result
// is size). Returns the characters copied, without the terminator.
win::DWORD CopyModuleName(const std::string& text, win::LPSTR buffer, win::DWORD size,
                          win::DWORD* error);

// Copies text the way GetCurrentDirectoryA does: when it does not fit, nothing is copied and the
// result is the size needed, terminator included.
win::DWORD CopyDirectoryName(const std::string& text, win::LPSTR buffer, win::DWORD size);

}  // namespace linux_win
