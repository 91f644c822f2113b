// Windows' sharing rule for opening a file that is open already, for the worlds that keep their
// own handle tables (the Linux, web and emulated ones): a new open must allow what every
// open handle does, and every open handle must allow what the new one asks for.
#pragma once

#include "platform/win/win_api.h"

namespace win_common {

struct OpenMode {
  win::DWORD access = 0;  // GENERIC_READ / GENERIC_WRITE
  win::DWORD share = 0;   // FILE_SHARE_READ / FILE_SHARE_WRITE
};

// Whether a new open with wanted may join a handle already open with held; when it may not, the
// open fails with ERROR_SHARING_VIOLATION.
bool SharingAllows(const OpenMode& held, const OpenMode& wanted);

}  // namespace win_common
