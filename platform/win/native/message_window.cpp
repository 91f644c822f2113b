#include "platform/win/native/message_window.h"

// clang-format off
#include "platform/win/native/windows_headers.h"
#include <dbt.h>
// clang-format on

#include <algorithm>

namespace native_calls {

namespace {

// The longest record handed on: the fixed part and a device path of any length Windows gives.
constexpr std::size_t kMaxDeviceRecord = 4096;

struct Receiver {
  DeviceChangeReceiver receive;
  void* context;
};

// Events whose lParam points at a DEV_BROADCAST_HDR record.
bool CarriesRecord(WPARAM event) {
  return event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE ||
         event == DBT_DEVICEQUERYREMOVE || event == DBT_DEVICEQUERYREMOVEFAILED ||
         event == DBT_DEVICEREMOVEPENDING || event == DBT_DEVICETYPESPECIFIC ||
         event == DBT_CUSTOMEVENT;
}

LRESULT CALLBACK MessageWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DEVICECHANGE) {
    const auto* receiver =
        reinterpret_cast<const Receiver*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (receiver != nullptr) {
      const void* record = nullptr;
      std::size_t size = 0;
      if (CarriesRecord(wParam) && lParam != 0) {
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
        size =
            std::clamp<std::size_t>(header->dbch_size, sizeof(DEV_BROADCAST_HDR), kMaxDeviceRecord);
        record = header;
      }
      receiver->receive(receiver->context, wParam, record, size);
    }
    return TRUE;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

const char* const kClassName = "DeviceNotificationWindow";

bool ClassRegistered() {
  static const bool registered = [] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = MessageWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClassName;
    return RegisterClassA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

}  // namespace

void* CreateMessageWindow(DeviceChangeReceiver receiver, void* context) {
  if (!ClassRegistered()) {
    return nullptr;
  }
  HWND hwnd = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  if (hwnd != nullptr) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(new Receiver{receiver, context}));
  }
  return hwnd;
}

void DestroyMessageWindow(void* window) {
  HWND hwnd = static_cast<HWND>(window);
  delete reinterpret_cast<Receiver*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
  DestroyWindow(hwnd);
}

bool IsWindowOfThisThread(void* hwnd) {
  HWND window = static_cast<HWND>(hwnd);
  return window != nullptr && IsWindow(window) &&
         GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

void HandleSentMessages(void* window) {
  // Looking at the queue runs every sent message waiting for the thread, whatever its window;
  // only what was posted to this window is taken out (nothing is, but a peek that removes
  // nothing would keep finding the same message).
  MSG message;
  while (PeekMessageA(&message, static_cast<HWND>(window), 0, 0, PM_REMOVE)) {
    DispatchMessageA(&message);
  }
}

}  // namespace native_calls
