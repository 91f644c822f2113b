// Where the non-native worlds deliver WM_DEVICECHANGE in the seam rules' tests: a message sink
// that keeps the device-interface notifications sent to one window, installed while it lives.
#pragma once

#include <utility>
#include <vector>

#include "platform/win/win_system.h"
#include "tests/conformance/seam_rules.h"

namespace conformance {

class NotificationRecorder : public win::MessageSink {
 public:
  NotificationRecorder() { win::SetMessageSink(this); }
  ~NotificationRecorder() override { win::SetMessageSink(nullptr); }
  NotificationRecorder(const NotificationRecorder&) = delete;
  NotificationRecorder& operator=(const NotificationRecorder&) = delete;

  win::HANDLE Window() const { return reinterpret_cast<win::HANDLE>(0x4000); }
  const std::vector<Notification>& Received() const { return received_; }

  void PostMessageBytes(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, const void* record,
                        std::size_t size) override {
    if (hwnd != Window() || msg != win::WM_DEVICECHANGE) {
      return;
    }
    if (auto notification = ReadNotification(wParam, record, size)) {
      received_.push_back(std::move(*notification));
    }
  }

 private:
  std::vector<Notification> received_;
};

}  // namespace conformance
