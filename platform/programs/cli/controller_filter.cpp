/*
 * Answers an attempt to open another controller's interface as if the path did not exist, and
 * hands other opens on to the wrapped system.
 */
#include "platform/programs/cli/controller_filter.h"

namespace cli {

bool IsDeviceInterfacePath(const std::string& text) {
  return text.rfind("\\\\?\\", 0) == 0;
}

win::HANDLE ControllerFilter::CreateFileA(win::LPCSTR a, win::DWORD b, win::DWORD c,
                                          win::LPSECURITY_ATTRIBUTES d, win::DWORD e, win::DWORD f,
                                          win::HANDLE g) {
  // With an empty belongs_, as when no --device was given, nothing is held back.
  if (a != nullptr && belongs_ && IsDeviceInterfacePath(a) && !belongs_(a)) {
    world_.SetLastError(win::ERROR_FILE_NOT_FOUND);
    return win::INVALID_HANDLE_VALUE;
  }
  return world_.CreateFileA(a, b, c, d, e, f, g);
}

}  // namespace cli
