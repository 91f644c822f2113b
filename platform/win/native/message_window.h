// A message-only window of the world's own, for the device notifications of a program that has no
// window (updater-cli.exe: its headless window system hands out handles of its own making, which
// Windows cannot send to). The SDK's side of it, behind neutral declarations as native_calls.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace native_calls {

// Receives each WM_DEVICECHANGE sent to the window: its event, and the record lParam points at
// with the size its header gives (null and 0 when there is none). The record is the sender's and
// gone after the call.
using DeviceChangeReceiver = void (*)(void* context, std::uintptr_t event, const void* record,
                                      std::size_t size);

// A window that never shows and receives nothing broadcast (HWND_MESSAGE), but to which Windows
// sends the notifications registered for it; null when Windows refuses one (GetLastError says
// why).
void* CreateMessageWindow(DeviceChangeReceiver receiver, void* context);
void DestroyMessageWindow(void* window);
// Whether hwnd is a window that the calling thread made.
bool IsWindowOfThisThread(void* hwnd);
// Hands every message sent to the calling thread's windows since it last looked to its window
// procedure: Windows delivers a sent message only while its thread looks at its queue. Messages
// posted for other windows stay where they are.
void HandleSentMessages(void* window);

}  // namespace native_calls
