// Finding and opening a HID interface by its USB vendor and product IDs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/win_api.h"

constexpr std::uint16_t BootloaderVid = 0x4B31;
constexpr std::uint16_t BootloaderPid = 0x9C02;
constexpr std::uint16_t PadVid = 0x4B32;
constexpr std::uint16_t PadPid = 0x7E21;

// The open (overlapped) handle of the first present HID interface with these IDs, or 0. The
// handle belongs to the caller; path, when given, receives its interface path (empty with 0).
win::HANDLE FindHidDevice(int vid, int pid, std::string* path = nullptr);

// Goes through the present HID interfaces in the system's order, as FindHidDevice does: each one
// that opens and tells its attributes is shown to keep. The first that keep wants is returned
// still open (the caller's); every other is closed again. 0 when keep wanted none.
using HidInterfaceChoice =
    std::function<bool(const std::string& path, const win::HIDD_ATTRIBUTES& attributes)>;
win::HANDLE VisitHidInterfaces(const HidInterfaceChoice& keep);
