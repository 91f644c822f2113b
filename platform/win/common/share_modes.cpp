#include "platform/win/common/share_modes.h"

namespace win_common {

namespace {

// The sharing flags a handle's access needs from everyone else.
win::DWORD SharingNeeded(win::DWORD access) {
  win::DWORD needed = 0;
  if ((access & win::GENERIC_READ) != 0) {
    needed |= win::FILE_SHARE_READ;
  }
  if ((access & win::GENERIC_WRITE) != 0) {
    needed |= win::FILE_SHARE_WRITE;
  }
  return needed;
}

}  // namespace

bool SharingAllows(const OpenMode& held, const OpenMode& wanted) {
  const win::DWORD share = win::FILE_SHARE_READ | win::FILE_SHARE_WRITE;
  return (SharingNeeded(wanted.access) & ~held.share & share) == 0 &&
         (SharingNeeded(held.access) & ~wanted.share & share) == 0;
}

}  // namespace win_common
