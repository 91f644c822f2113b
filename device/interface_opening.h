// Opening the device interface that an enumeration has just named, shared by the HID locator and
// the update-mode request's locator.
#pragma once

#include <string>

#include "platform/win/win_api.h"

struct OpenedInterface {
  win::HANDLE handle;  // INVALID_HANDLE_VALUE when any step failed
  std::string path;    // the interface path, when it was opened
};

// Reads the interface's detail record into a buffer of the size the system reports and opens its
// path for overlapped reading and writing. Releases set and frees the buffer on every path.
OpenedInterface OpenInterfaceOfSet(win::HDEVINFO set, win::SP_DEVICE_INTERFACE_DATA& interfaceData);
