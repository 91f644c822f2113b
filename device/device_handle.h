// The handle of the bootloader in use. Three kinds of value: an open handle; none (the null
// handle); INVALID_HANDLE_VALUE, left by Disconnect. Only the null handle counts as none.
#pragma once

#include <string>

#include "platform/win/win_api.h"

extern win::HANDLE DeviceHandle;
// The interface path of the bootloader ReopenBootloader last opened; empty when it found none.
extern std::string DevicePath;

// Closes h unless it is none or INVALID_HANDLE_VALUE; errors of closing are ignored.
void CloseDeviceHandle(win::HANDLE h);
