// The per-monitor DPI calls are declared for Windows 10 targets only; Wine has them all.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#undef WINVER
#define WINVER 0x0A00

#include "platform/win/native/windows_headers.h"

#include <cstring>

#include "tests/wine/native_dpi.h"

namespace wine_test {

namespace {

ScreenRect FromRect(const RECT& r) {
  return {r.left, r.top, r.right, r.bottom};
}

}  // namespace

// Builds an activation context from the program file only to query it: nothing is activated, and
// the handle is released before the result is looked at, so the early return after a failed query
// leaves nothing open.
std::string ManifestSetting(const std::string& program, const std::string& setting) {
  ACTCTXA context{};
  context.cbSize = sizeof context;
  // Windows reads lpResourceName only when this flag says it is set.
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = program.c_str();
  context.lpResourceName = MAKEINTRESOURCEA(1);
  HANDLE made = CreateActCtxA(&context);
  if (made == INVALID_HANDLE_VALUE) {
    return {};
  }
  // Any name other than "dpiAware" is looked up in the 2016 schema, since the same setting name
  // under the wrong schema is not found.
  const wchar_t* schema = setting == "dpiAware"
                              ? L"http://schemas.microsoft.com/SMI/2005/WindowsSettings"
                              : L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";
  // Widening char by char, and narrowing the value the same way below, keeps the text intact only
  // while both are plain ASCII.
  const std::wstring name(setting.begin(), setting.end());
  wchar_t value[256] = {};
  SIZE_T written = 0;
  const BOOL found = QueryActCtxSettingsW(0, made, schema, name.c_str(), value, 256, &written);
  ReleaseActCtx(made);
  if (!found) {
    return {};
  }
  std::string text;
  for (const wchar_t* c = value; *c != 0; ++c) {
    text += static_cast<char>(*c);
  }
  return text;
}

int DpiOfWindow(void* hwnd) {
  return static_cast<int>(GetDpiForWindow(static_cast<HWND>(hwnd)));
}

int SystemDpi() {
  return static_cast<int>(GetDpiForSystem());
}

ScreenRect OuterRect(void* hwnd) {
  RECT r{};
  GetWindowRect(static_cast<HWND>(hwnd), &r);
  return FromRect(r);
}

// A window that lies on no monitor gets the primary monitor's work area. GetMonitorInfoA refuses a
// structure whose cbSize is not filled in.
ScreenRect WorkAreaOf(void* hwnd) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(MonitorFromWindow(static_cast<HWND>(hwnd), MONITOR_DEFAULTTOPRIMARY),
                       &info)) {
    return {};
  }
  return FromRect(info.rcWork);
}

// Client coordinates start at the client area itself, so left and top are 0, and right and bottom
// are its width and height.
ScreenRect ClientRect(void* hwnd) {
  RECT r{};
  GetClientRect(static_cast<HWND>(hwnd), &r);
  return FromRect(r);
}

ScreenRect ChildRect(void* hwnd, int controlId) {
  HWND child = GetDlgItem(static_cast<HWND>(hwnd), controlId);
  if (child == nullptr) {
    return {};
  }
  RECT r{};
  GetWindowRect(child, &r);
  // The null source window means screen coordinates, and the RECT is converted as two points. With
  // the parent's client area at (100, 80), a child at (110, 100)-(185, 125) becomes (10, 20)-(85,
  // 45).
  MapWindowPoints(nullptr, static_cast<HWND>(hwnd), reinterpret_cast<POINT*>(&r), 2);
  return FromRect(r);
}

int ChildFontHeight(void* hwnd, int controlId) {
  HWND child = GetDlgItem(static_cast<HWND>(hwnd), controlId);
  if (child == nullptr) {
    return 0;
  }
  // WM_GETFONT answers null for a control still using the system font, so 0 can also mean that no
  // font was set. The font stays the control's and is not deleted here.
  auto* font = reinterpret_cast<HFONT>(SendMessageA(child, WM_GETFONT, 0, 0));
  LOGFONTA described{};
  if (font == nullptr || GetObjectA(font, sizeof described, &described) != sizeof described) {
    return 0;
  }
  return described.lfHeight;
}

ScreenRect SuggestedRect(void* hwnd, int left, int top, int formClientWidth, int formClientHeight,
                         int dpi) {
  HWND window = static_cast<HWND>(hwnd);
  // MulDiv multiplies before it divides and rounds to nearest: a client width of 301 at 120 DPI is
  // 376.25, hence 376.
  RECT outer{0, 0, MulDiv(formClientWidth, dpi, 96), MulDiv(formClientHeight, dpi, 96)};
  AdjustWindowRectExForDpi(&outer, static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE)),
                           static_cast<UINT>(dpi));
  // The adjustment moves the client rectangle's edges outwards, so outer.left and outer.top are
  // usually negative and must be subtracted. A 450 wide client area with 8 pixels of frame on each
  // side runs from -8 to 458, which gives a width of 466.
  return {left, top, left + outer.right - outer.left, top + outer.bottom - outer.top};
}

// The message carries the DPI for x and y in the two halves of wParam. The local RECT may be
// passed by address because SendMessageA returns only after the window has handled it.
void SendDpiChanged(void* hwnd, int dpi, const ScreenRect& suggested) {
  RECT r{suggested.left, suggested.top, suggested.right, suggested.bottom};
  SendMessageA(static_cast<HWND>(hwnd), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
               reinterpret_cast<LPARAM>(&r));
}

bool ReadWindowPixels(void* hwnd, int width, int height, win32_native::Pixels& out) {
  HWND window = static_cast<HWND>(hwnd);
  // Whatever is still to be painted is painted first, as a person would wait to see it.
  RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes the bitmap top-down, so the first pixel in bits is the top-left one
  // and the rows can be copied in order.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) {
    return false;
  }
  HDC windowDc = GetDC(window);
  HDC dc = CreateCompatibleDC(windowDc);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const bool copied = BitBlt(dc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY) != FALSE;
  // GDI may batch its drawing calls, so the copy has to be finished before bits is read directly.
  GdiFlush();
  if (copied) {
    out.width = width;
    out.height = height;
    // Rows of 32-bit pixels need no padding, so the bitmap is one run of width times height
    // values.
    out.bgra.assign(static_cast<const std::uint32_t*>(bits),
                    static_cast<const std::uint32_t*>(bits) + std::size_t(width) * height);
    for (std::uint32_t& p : out.bgra) {
      p |= 0xFF000000u;  // the screen is opaque
    }
  }
  // A bitmap cannot be deleted while a device context holds it, so the old one is selected back
  // first.
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(window, windowDc);
  DeleteObject(bitmap);
  return copied;
}

}  // namespace wine_test
