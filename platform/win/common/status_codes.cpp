#include "platform/win/common/status_codes.h"

#include <array>

namespace win_common {

namespace {

struct StatusError {
  win::ULONG_PTR status;
  win::DWORD error;
};

// Each status with the error it is reported as, both ways.
constexpr std::array<StatusError, 6> kStatusErrors = {{
    {kStatusSuccess, win::ERROR_SUCCESS},
    {kStatusPending, win::ERROR_IO_INCOMPLETE},
    {kStatusInvalidParameter, win::ERROR_INVALID_PARAMETER},
    {kStatusSharingViolation, win::ERROR_SHARING_VIOLATION},
    {kStatusDeviceNotConnected, win::ERROR_DEVICE_NOT_CONNECTED},
    {kStatusCancelled, win::ERROR_OPERATION_ABORTED},
}};

}  // namespace

win::ULONG_PTR StatusFromError(win::DWORD error) {
  // A transfer that was just started reports ERROR_IO_PENDING, one asked about later
  // ERROR_IO_INCOMPLETE; both mean the status is still pending.
  if (error == win::ERROR_IO_PENDING) {
    return kStatusPending;
  }
  for (const StatusError& pair : kStatusErrors) {
    if (pair.error == error) {
      return pair.status;
    }
  }
  return kStatusUnsuccessful;
}

win::DWORD ErrorFromStatus(win::ULONG_PTR status) {
  for (const StatusError& pair : kStatusErrors) {
    if (pair.status == status) {
      return pair.error;
    }
  }
  return win::ERROR_GEN_FAILURE;
}

}  // namespace win_common
