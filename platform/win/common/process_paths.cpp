/*
 * Puts a path into a caller's fixed buffer with its terminator, and tells through the returned
 * length whether it fitted.
 */
#include "platform/win/common/process_paths.h"

#include <cstring>

namespace win_common {

CopiedName CopyModuleName(const std::string& path, win::LPSTR buffer, win::DWORD size) {
  if (buffer == nullptr || size == 0) {
    return {0, win::ERROR_INSUFFICIENT_BUFFER};
  }
  // Five characters with size 5 need 6, so four and the terminator are written; the check above
  // keeps size - 1 from wrapping at zero.
  if (path.size() + 1 > size) {
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = '\0';
    return {size, win::ERROR_INSUFFICIENT_BUFFER};
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return {static_cast<win::DWORD>(path.size()), win::ERROR_SUCCESS};
}

win::DWORD CopyDirectoryName(const std::string& path, win::LPSTR buffer, win::DWORD size) {
  if (buffer == nullptr || path.size() + 1 > size) {
    return static_cast<win::DWORD>(path.size() + 1);
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<win::DWORD>(path.size());
}

}  // namespace win_common
