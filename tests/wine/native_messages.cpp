/*
 * Acts on windows and their child controls through real Win32 calls and reads back the state that
 * results, taking windows as untyped handles. Children are found by control ID within the parent,
 * and a missing one gives a plain failure value. Some actions are sent and are complete on return,
 * while others are posted and take effect only once the thread's messages are dispatched. The
 * device change listener keeps its state in the window's user data from creation until
 * DestroyListener. The remaining helpers measure the thread's processor time, post to its queue
 * and write to a Unix file.
 */
#include "platform/win/native/windows_headers.h"

#include <commctrl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/wine/native_messages.h"

namespace wine_test {

Frame FrameOf(void* hwnd) {
  HWND window = static_cast<HWND>(hwnd);
  const LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
  Frame frame;
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so a window with only a thin border
  // would pass a plain non-zero test.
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

// Returns before anything has closed: the command waits in the queue until the owning thread
// dispatches it, for example through DispatchWaiting.
void PressCloseBox(void* hwnd) {
  PostMessageA(static_cast<HWND>(hwnd), WM_SYSCOMMAND, SC_CLOSE, 0);
}

bool ClickChildButton(void* hwnd, int controlId) {
  HWND button = GetDlgItem(static_cast<HWND>(hwnd), controlId);
  if (button == nullptr) {
    return false;
  }
  // Sent, not posted, so the parent has handled the button's WM_COMMAND by the time this returns.
  // The result says only that the button exists.
  SendMessageA(button, BM_CLICK, 0, 0);
  return true;
}

bool ChildVisible(void* hwnd, int controlId) {
  HWND child = GetDlgItem(static_cast<HWND>(hwnd), controlId);
  // Reads the child's own style bit, because IsWindowVisible would also answer no for a shown
  // child whose form is hidden.
  return child != nullptr && (GetWindowLongPtrA(child, GWL_STYLE) & WS_VISIBLE) != 0;
}

bool ChildEnabled(void* hwnd, int controlId) {
  HWND child = GetDlgItem(static_cast<HWND>(hwnd), controlId);
  return child != nullptr && IsWindowEnabled(child) != FALSE;
}

std::string ChildText(void* hwnd, int controlId) {
  HWND child = GetDlgItem(static_cast<HWND>(hwnd), controlId);
  if (child == nullptr) {
    return {};
  }
  // Captions longer than 255 characters are cut to fit, the last place being kept for the
  // terminator.
  char text[256] = {};
  const int length = GetWindowTextA(child, text, static_cast<int>(sizeof text));
  return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

int ChildProgressPosition(void* hwnd, int controlId) {
  HWND child = GetDlgItem(static_cast<HWND>(hwnd), controlId);
  return child == nullptr ? -1 : static_cast<int>(SendMessageA(child, PBM_GETPOS, 0, 0));
}

void SendDeviceChange(void* hwnd, std::uintptr_t event, const void* record) {
  SendMessageA(static_cast<HWND>(hwnd), WM_DEVICECHANGE, static_cast<WPARAM>(event),
               reinterpret_cast<LPARAM>(record));
}

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The null window takes in messages for every window of the thread as well as those posted to the
// thread itself. Messages posted by a handler meanwhile are dispatched too, as the loop ends only
// when the queue is empty.
void DispatchWaiting() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

}  // namespace wine_test

namespace wine_test {

namespace {

// Allocated on the heap by CreateDeviceChangeWindow, reached through the window's GWLP_USERDATA
// and deleted by DestroyListener.
struct Listener {
  DeviceChangeListener onDeviceChange;
  void* context;
};

LRESULT CALLBACK ListenerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DEVICECHANGE) {
    auto* listener = reinterpret_cast<Listener*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // Null until CreateDeviceChangeWindow has attached the listener, and again once
    // DestroyListener has detached it.
    if (listener != nullptr) {
      listener->onDeviceChange(listener->context, static_cast<std::uintptr_t>(wParam),
                               reinterpret_cast<const void*>(lParam));
    }
    // For the events that ask permission, such as a device's removal, TRUE grants the request.
    return TRUE;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

void* CreateDeviceChangeWindow(DeviceChangeListener onDeviceChange, void* context) {
  static const char* const className = "DeviceChangeListener";
  // A class name can be registered only once in a process, so the first call registers it and
  // later calls reuse that result, a failure included.
  static const bool registered = [] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = ListenerProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = className;
    return RegisterClassA(&windowClass) != 0;
  }();
  if (!registered) {
    return nullptr;
  }
  // A real top-level window, since message-only windows receive no broadcasts. Without WS_VISIBLE
  // it stays hidden.
  HWND hwnd = CreateWindowExA(0, className, "listener", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
  if (hwnd != nullptr) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(new Listener{onDeviceChange, context}));
  }
  return hwnd;
}

void DestroyListener(void* hwnd) {
  HWND window = static_cast<HWND>(hwnd);
  delete reinterpret_cast<Listener*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  // Cleared before the window goes, so that ListenerProc cannot find the deleted listener while
  // DestroyWindow sends its last messages.
  SetWindowLongPtrA(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
}

double ThreadProcessorMs() {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) {
    return -1;
  }
  const auto hundredsOfNs = [](const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  // FILETIME counts units of 100 ns, 10,000 to the millisecond: 1,500,000 of kernel and 500,000 of
  // user time make 200 ms. The -1 above marks a failed reading.
  return static_cast<double>(hundredsOfNs(kernel) + hundredsOfNs(user)) / 10000.0;
}

std::uint32_t ThreadWithQueue() {
  MSG message;
  // A thread's first call to a message function creates its queue.
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
  return GetCurrentThreadId();
}

// Posting fails if the target thread has no message queue yet, so that thread calls
// ThreadWithQueue first.
bool PostToThread(std::uint32_t threadId) {
  return PostThreadMessageA(threadId, WM_NULL, 0, 0) != 0;
}

bool WriteUnixFile(const char* unixPath, const char* text) {
  // "/tmp/a" becomes "Z:\tmp\a".
  std::string path = std::string("Z:") + unixPath;
  for (char& c : path) {
    c = c == '/' ? '\\' : c;
  }
  // OPEN_EXISTING neither creates a missing file nor shortens an existing one, so old content
  // beyond the new text stays.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD written = 0;
  const DWORD length = static_cast<DWORD>(std::strlen(text));
  const BOOL ok = WriteFile(file, text, length, &written, nullptr);
  CloseHandle(file);
  return ok && written == length;
}

}  // namespace wine_test
