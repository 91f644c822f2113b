// The request that asks a controller in normal mode to switch to its bootloader.
#pragma once

#include <array>
#include <cstdint>

#include "platform/win/win_api.h"

extern const std::array<std::uint8_t, 45> ModeRequestReport;

// The open handle of the controller among the present USB device interfaces (path test, then
// attribute test), or 0.
win::HANDLE FindPadDevice(int vid, int pid);
// Writes ModeRequestReport to handle; nothing is read back.
bool SendModeRequest(win::HANDLE handle);
