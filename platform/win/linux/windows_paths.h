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

}  // namespace linux_win
