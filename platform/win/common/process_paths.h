// How GetModuleFileNameA and GetCurrentDirectoryA hand a path to their caller, written once for
// every world that is not Windows itself.
#pragma once

#include <string>

#include "platform/win/win_api.h"

namespace win_common {

// What the call returns and the last error it leaves.
struct CopiedName {
  win::DWORD length = 0;
  win::DWORD error = win::ERROR_SUCCESS;
};

// Copies path into a caller's buffer as GetModuleFileNameA does: whole and terminated (the
// length without the terminator returned), or, when it does not fit, truncated to size-1
// characters and terminated, size returned and ERROR_INSUFFICIENT_BUFFER left. No buffer at all
// gives 0 and ERROR_INSUFFICIENT_BUFFER.
CopiedName CopyModuleName(const std::string& path, win::LPSTR buffer, win::DWORD size);

// Copies path as GetCurrentDirectoryA does: whole and terminated (the length without the
// terminator returned); when it does not fit, nothing is copied and the size needed, terminator
// included, is returned.
win::DWORD CopyDirectoryName(const std::string& path, win::LPSTR buffer, win::DWORD size);

}  // namespace win_common
