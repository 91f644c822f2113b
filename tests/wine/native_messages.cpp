#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>

#include "tests/wine/native_messages.h"

namespace wine_test {

Frame FrameOf(void* hwnd) {
  HWND window = static_cast<HWND>(hwnd);
  const LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
  Frame frame;
  frame.caption = (style & WS_CAPTION) == WS_CAPTION;
  frame.systemMenu = (style & WS_SYSMENU) != 0;
  frame.minimizeBox = (style & WS_MINIMIZEBOX) != 0;
  frame.maximizeBox = (style & WS_MAXIMIZEBOX) != 0;
  frame.sizingBorder = (style & WS_THICKFRAME) != 0;
  frame.visible = IsWindowVisible(window) != FALSE;
  RECT outer{};
  GetWindowRect(window, &outer);
  frame.left = outer.left;
  frame.top = outer.top;
  RECT client{};
  GetClientRect(window, &client);
  frame.clientWidth = client.right - client.left;
  frame.clientHeight = client.bottom - client.top;
  return frame;
}

void PressCloseBox(void* hwnd) {
  PostMessageA(static_cast<HWND>(hwnd), WM_SYSCOMMAND, SC_CLOSE, 0);
}

bool ClickChildButton(void* hwnd, int controlId) {
  HWND button = GetDlgItem(static_cast<HWND>(hwnd), controlId);
  if (button == nullptr) {
    return false;
  }
  SendMessageA(button, BM_CLICK, 0, 0);
  return true;
}

bool ChildVisible(void* hwnd, int controlId) {
  HWND child = GetDlgItem(static_cast<HWND>(hwnd), controlId);
  return child != nullptr && (GetWindowLongPtrA(child, GWL_STYLE) & WS_VISIBLE) != 0;
}

bool ChildEnabled(void* hwnd, int controlId) {
  HWND child = GetDlgItem(static_cast<HWND>(hwnd), controlId);
  return child != nullptr && IsWindowEnabled(child) != FALSE;
}

void SendDeviceChange(void* hwnd, std::uintptr_t event, const void* record) {
  SendMessageA(static_cast<HWND>(hwnd), WM_DEVICECHANGE, static_cast<WPARAM>(event),
               reinterpret_cast<LPARAM>(record));
}

void DispatchWaiting() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

}  // namespace wine_test
