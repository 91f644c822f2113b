/*
 * Gives each registration a message-only window and a heap record naming the true recipient.
 * registrations_ owns the records under the handles Windows returned, while each window's callback
 * holds a bare pointer to its record. Register builds the pair, Deliver lets sent messages reach
 * Received, and Unregister or the destructor ends the notification, then the window, then the
 * record.
 */
#include "platform/win/native/windowless_notifications.h"

#include "platform/win/native/message_window.h"
#include "platform/win/native/native_calls.h"
#include "platform/win/win_system.h"

namespace native_win {

namespace {

// The recipient kind in the registration's flags (the rest are modifiers such as "every
// interface class").
constexpr win::DWORD kRecipientKind = 0x00000003;

}  // namespace

WindowlessNotifications::~WindowlessNotifications() {
  for (auto& [handle, registration] : registrations_) {
    native_calls::UnregisterDeviceNotification(handle);
    native_calls::DestroyMessageWindow(registration->window);
  }
}

bool WindowlessNotifications::Needed(win::HANDLE recipient, win::DWORD flags) {
  // The mask drops the modifiers: flags of 4 leave 0, still a window recipient, while flags of 1
  // name another kind and go to Windows unchanged.
  return recipient != nullptr && (flags & kRecipientKind) == win::DEVICE_NOTIFY_WINDOW_HANDLE &&
         !native_calls::IsWindowOfThisThread(recipient);
}

win::HDEVNOTIFY WindowlessNotifications::Register(win::HANDLE recipient, win::LPVOID filter,
                                                  win::DWORD flags) {
  // The record lives on the heap so that the address given to the window stays the same when
  // ownership moves into the map.
  auto registration = std::make_unique<Registration>();
  registration->recipient = static_cast<win::HWND>(recipient);
  registration->window =
      native_calls::CreateMessageWindow(&WindowlessNotifications::Received, registration.get());
  if (registration->window == nullptr) {
    return nullptr;
  }
  win::HDEVNOTIFY handle =
      native_calls::RegisterDeviceNotificationA(registration->window, filter, flags);
  if (handle == nullptr) {
    // Destroying the window may change the last error, so the reason for the refusal is kept
    // across it.
    const native_calls::Dword error = native_calls::GetLastError();
    native_calls::DestroyMessageWindow(registration->window);
    native_calls::SetLastError(error);
    return nullptr;
  }
  registrations_.emplace(handle, std::move(registration));
  return handle;
}

bool WindowlessNotifications::Holds(win::HDEVNOTIFY handle) const {
  return registrations_.count(handle) != 0;
}

win::BOOL WindowlessNotifications::Unregister(win::HDEVNOTIFY handle) {
  auto found = registrations_.find(handle);
  if (found == registrations_.end()) {
    return win::FALSE;
  }
  const win::BOOL ended = native_calls::UnregisterDeviceNotification(handle);
  // The window goes even if Windows reported a failure, and before the erase, which frees the
  // record its callback uses.
  native_calls::DestroyMessageWindow(found->second->window);
  registrations_.erase(found);
  return ended;
}

void WindowlessNotifications::Deliver() {
  if (!registrations_.empty()) {
    native_calls::HandleSentMessages(registrations_.begin()->second->window);
  }
}

void WindowlessNotifications::Received(void* context, std::uintptr_t event, const void* record,
                                       std::size_t size) {
  const auto* registration = static_cast<const Registration*>(context);
  // Without a current sink the notification is dropped, not kept for later.
  if (win::MessageSink* sink = win::CurrentMessageSink()) {
    // The sink keeps a copy: the record is Windows' and gone once this returns.
    sink->PostMessageBytes(registration->recipient, win::WM_DEVICECHANGE,
                           static_cast<win::WPARAM>(event), record, size);
  }
}

}  // namespace native_win
