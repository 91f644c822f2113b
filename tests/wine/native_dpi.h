// The window's size, its controls and its DPI as Windows keeps them, and a move to a monitor of
// another DPI as Windows announces it: the DPI tests' bridge to <windows.h>, with neutral
// declarations so that the test files, which see our win_api.h, never meet the SDK's headers.
#pragma once

#include <string>

#include "platform/widgets/win32/native_pictures.h"

namespace wine_test {

struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const ScreenRect&) const = default;
};

// A setting of the windowsSettings in the manifest a program carries (resource 1), as the system's
// own reader of manifests finds it: "dpiAwareness" of the 2016 schema, "dpiAware" of the 2005
// one. Empty when the program, its manifest or the setting is missing.
std::string ManifestSetting(const std::string& program, const std::string& setting);
// The DPI Windows gives the window (GetDpiForWindow), and the system's.
int DpiOfWindow(void* hwnd);
int SystemDpi();
// The window's outer rectangle on the screen, and its client area's size.
ScreenRect OuterRect(void* hwnd);
// The work area (the screen without the taskbar) of the monitor the window is on.
ScreenRect WorkAreaOf(void* hwnd);
ScreenRect ClientRect(void* hwnd);
// The child with this control ID: its rectangle in the parent's client area, and the character
// height of the font it was given (LOGFONT's lfHeight). Zero-sized and 0 when there is none.
ScreenRect ChildRect(void* hwnd, int controlId);
int ChildFontHeight(void* hwnd, int controlId);
// The outer rectangle Windows suggests for the window on a monitor of dpi when it is moved there
// with its top-left corner at left, top: its client area scaled from the form's 96 DPI, its frame
// measured at dpi.
ScreenRect SuggestedRect(void* hwnd, int left, int top, int formClientWidth, int formClientHeight,
                         int dpi);
// Sends WM_DPICHANGED, synchronously, as Windows does when the window crosses to such a monitor.
void SendDpiChanged(void* hwnd, int dpi, const ScreenRect& suggested);
// What the window's client area shows, read back from the window's device context: width x
// height pixels from its top-left corner. False when they could not be read.
bool ReadWindowPixels(void* hwnd, int width, int height, win32_native::Pixels& out);

}  // namespace wine_test
