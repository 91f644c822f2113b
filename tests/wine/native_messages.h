// What a person (or Windows) does to a window, done with real Win32 calls: the test's own bridge
// to <windows.h>, with neutral declarations so that the test files, which see our win_api.h,
// never meet the SDK's headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wine_test {

// The window's frame as Windows keeps it.
struct Frame {
  bool caption = false;
  bool systemMenu = false;
  bool minimizeBox = false;
  bool maximizeBox = false;
  bool sizingBorder = false;
  bool visible = false;
  int left = 0, top = 0;  // outer position on the screen
  int clientWidth = 0, clientHeight = 0;
};
Frame FrameOf(void* hwnd);

// Presses the close box (the system menu's Close command, posted as the frame does).
void PressCloseBox(void* hwnd);
// Clicks the child button with this control ID (BM_CLICK: the button sends its own WM_COMMAND).
// False when the window has no such child.
bool ClickChildButton(void* hwnd, int controlId);
// Whether the child with this control ID exists and is visible and enabled.
bool ChildVisible(void* hwnd, int controlId);
bool ChildEnabled(void* hwnd, int controlId);
// The text of the child with this control ID (a button's caption); empty when there is none.
std::string ChildText(void* hwnd, int controlId);
// The position of the progress bar child with this control ID (PBM_GETPOS); -1 when there is none.
int ChildProgressPosition(void* hwnd, int controlId);
// Sends WM_DEVICECHANGE with record as lParam, synchronously, as the system delivers it.
void SendDeviceChange(void* hwnd, std::uintptr_t event, const void* record);
// Dispatches whatever messages wait for the thread, outside the application's loop.
void DispatchWaiting();
// Whether the program runs under Wine (its ntdll exports wine_get_version).
bool RunningUnderWine();
// The processor time the calling thread has used so far, in milliseconds (user and kernel).
double ThreadProcessorMs();
// The calling thread's ID, after giving it a message queue so that messages can be posted to it.
std::uint32_t ThreadWithQueue();
// Posts a harmless message (WM_NULL) to that thread's queue.
bool PostToThread(std::uint32_t threadId);

}  // namespace wine_test

namespace wine_test {

// A hidden top-level window of the test's own that hands every WM_DEVICECHANGE it receives to
// onDeviceChange (wParam, lParam's record or null). Destroyed with DestroyListener.
using DeviceChangeListener = void (*)(void* context, std::uintptr_t event, const void* record);
void* CreateDeviceChangeWindow(DeviceChangeListener onDeviceChange, void* context);
void DestroyListener(void* hwnd);
// Opens the Unix file at path (Wine's Z: drive) and writes text to it; false when it cannot.
bool WriteUnixFile(const char* unixPath, const char* text);

}  // namespace wine_test
