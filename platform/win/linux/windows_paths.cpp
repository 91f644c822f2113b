/*
 * Puts "Z:" before a Linux path and turns its slashes into backslashes; an empty path counts as
 * the root.
 */
#include "platform/win/linux/windows_paths.h"

#include <algorithm>

namespace linux_win {

std::string ToWindowsPath(std::string_view linuxPath) {
  std::string path = "Z:";
  path.append(linuxPath.empty() ? std::string_view("/") : linuxPath);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace linux_win
