// Finding and opening a HID interface by its USB vendor and product IDs.
#pragma once

#include <cstdint>

#include "platform/win/win_api.h"

constexpr std::uint16_t BootloaderVid = 0x4B31;
constexpr std::uint16_t BootloaderPid = 0x9C02;
constexpr std::uint16_t PadVid = 0x4B32;
constexpr std::uint16_t PadPid = 0x7E21;

// The open (overlapped) handle of the first present HID interface with these IDs, or 0. The
// handle belongs to the caller.
win::HANDLE FindHidDevice(int vid, int pid);
