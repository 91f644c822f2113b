// Device notifications for a recipient that is no window of this thread: the handle a window-less
// program's headless window system made up (updater-cli.exe). Windows sends notifications only to
// a real window, so each such registration is made for a message-only window of the world's own,
// and what Windows sends it is posted to the recipient through the message sink, as the worlds
// that are not Windows deliver every notification. A window program, whose window is real, never
// comes here.
#pragma once

#include <map>
#include <memory>

#include "platform/win/win_api.h"

namespace native_win {

class WindowlessNotifications {
 public:
  WindowlessNotifications() = default;
  ~WindowlessNotifications();
  WindowlessNotifications(const WindowlessNotifications&) = delete;
  WindowlessNotifications& operator=(const WindowlessNotifications&) = delete;

  // Whether a registration for recipient with these flags must go through a window of the
  // world's own: a window handle that is no window this thread made.
  static bool Needed(win::HANDLE recipient, win::DWORD flags);
  // RegisterDeviceNotificationA for recipient, through a message-only window; null when Windows
  // refuses (its last error says why).
  win::HDEVNOTIFY Register(win::HANDLE recipient, win::LPVOID filter, win::DWORD flags);
  // Whether handle is a registration made here.
  bool Holds(win::HDEVNOTIFY handle) const;
  // Ends the registration and its window.
  win::BOOL Unregister(win::HDEVNOTIFY handle);
  // Hands on what Windows sent the windows since: called whenever the thread waits, since a sent
  // message reaches its window only while the thread looks at its queue.
  void Deliver();

 private:
  struct Registration {
    win::HWND recipient = nullptr;
    void* window = nullptr;
  };
  static void Received(void* context, std::uintptr_t event, const void* record, std::size_t size);

  std::map<win::HDEVNOTIFY, std::unique_ptr<Registration>> registrations_;
};

}  // namespace native_win
