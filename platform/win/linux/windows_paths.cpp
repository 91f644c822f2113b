#include "platform/win/linux/windows_paths.h"

#include <algorithm>
#include <cstring>

namespace linux_win {

std::string ToWindowsPath(std::string_view linuxPath) {
  std::string path = "Z:";
  path.append(linuxPath.empty() ? std::string_view("/") : linuxPath);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

win::DWORD CopyModuleName(const std::string& text, win::LPSTR buffer, win::DWORD size,
                          win::DWORD* error) {
  *error = win::ERROR_SUCCESS;
  if (size == 0 || buffer == nullptr) {
    *error = win::ERROR_INSUFFICIENT_BUFFER;
    return 0;
  }
  if (text.size() + 1 > size) {
    std::memcpy(buffer, text.data(), size - 1);
    buffer[size - 1] = '\0';
    *error = win::ERROR_INSUFFICIENT_BUFFER;
    return size;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<win::DWORD>(text.size());
}

win::DWORD CopyDirectoryName(const std::string& text, win::LPSTR buffer, win::DWORD size) {
  if (buffer == nullptr || text.size() + 1 > size) {
    return static_cast<win::DWORD>(text.size() + 1);
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<win::DWORD>(text.size());
}

}  // namespace linux_win
