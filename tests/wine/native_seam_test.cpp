// The seam rules in the native world: Windows' own calls (kernel32, setupapi, hid, user32) on
// Wine's HID stack, with the controller bed's hidraw nodes below it. Runs inside controller-bed:
// test_wine.exe seam-rules [RULE].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/native/native_system.h"
#include "platform/win/win_system.h"
#include "tests/conformance/notification_recorder.h"
#include "tests/conformance/seam_rules.h"
#include "tests/support/interface_news.h"
#include "tests/wine/native_messages.h"
#include "tests/wine/self_check.h"

namespace {

class NativeWorld : public conformance::World {
 public:
  NativeWorld() {
    win::InstallSystem(&system_);
    window_ = wine_test::CreateDeviceChangeWindow(&NativeWorld::OnDeviceChange, this);
  }
  ~NativeWorld() override {
    if (window_ != nullptr) {
      wine_test::DestroyListener(window_);
    }
    win::InstallSystem(nullptr);
  }

  std::string Name() const override { return "Windows' own calls on Wine's HID stack"; }

  // A freshly started Wine brings its plug-and-play service up while the first program already
  // runs, and a device that goes in that time is never announced. Before the rules, the
  // controller is unplugged and plugged again until a window hears both; the wait is for that
  // condition, with a generous bound.
  bool AwaitDeviceNews() {
    win::HDEVNOTIFY registration =
        testing_support::RegisterForInterfaceNews(window_, testing_support::HidInterfaceClass());
    if (registration == nullptr) {
      return false;
    }
    const auto heard = [this](win::WPARAM event) {
      return [this, event] {
        return std::any_of(
            received_.begin(), received_.end(),
            [event](const conformance::Notification& n) { return n.event == event; });
      };
    };
    bool live = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!live && std::chrono::steady_clock::now() < deadline) {
      received_.clear();
      CHECK(Tell("unplug\n"));
      const bool removed = RunUntil(heard(win::DBT_DEVICEREMOVECOMPLETE), 10000);
      CHECK(Tell("plug\n"));
      const bool arrived = RunUntil(heard(win::DBT_DEVICEARRIVAL), 10000);
      live = removed && arrived;
    }
    win::UnregisterDeviceNotification(registration);
    received_.clear();
    return live;
  }
  void Unplug() override { CHECK(Tell("unplug\n")); }
  void Plug() override { CHECK(Tell("plug\n")); }
  bool RunUntil(const std::function<bool()>& done, win::DWORD boundMs) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      wine_test::DispatchWaiting();
      // As a window-less program idles: what Windows sent its windows reaches it from here.
      system_.WaitForEvents(10);
    }
    return true;
  }
  win::HANDLE Recipient() override { return window_; }
  std::vector<conformance::Notification> Notifications() override {
    wine_test::DispatchWaiting();
    return received_;
  }
  // The headless window system's kind of handle: Windows cannot send to it, so the world makes a
  // window of its own and posts what it hears to the message sink.
  win::HANDLE WindowlessRecipient() override { return windowless_.Window(); }
  std::vector<conformance::Notification> WindowlessNotifications() override {
    return windowless_.Received();
  }
  std::string Lacks(const std::string& rule) const override {
    if (rule == "exclusive-open") {
      // Wine's HID class driver grants every open whatever the sharing of the handles open.
      return "Wine 8.0 does not check sharing on HID devices";
    }
    if (rule == "usb-device-interfaces") {
      // Wine's USB driver sees the controller's USB device but never registers a
      // GUID_DEVINTERFACE_USB_DEVICE interface for it, so no USB device interface is ever listed.
      return "Wine 8.0 registers no USB device interfaces";
    }
    if (rule == "record-in-flight") {
      // Windows starts a second transfer on a record still in flight and leaves the outcome
      // undefined; the worlds the system brings refuse it, the system never does it.
      return "Windows' own calls start a second transfer on a record in flight";
    }
    return {};
  }

 private:
  static void OnDeviceChange(void* context, std::uintptr_t event, const void* record) {
    auto* world = static_cast<NativeWorld*>(context);
    // The record's size is in its header; Windows hands over the whole record.
    std::size_t size = 0;
    if (record != nullptr) {
      size = static_cast<const win::DEV_BROADCAST_HDR*>(record)->dbch_size;
    }
    if (auto notification = conformance::ReadNotification(event, record, size)) {
      world->received_.push_back(std::move(*notification));
    }
  }
  static bool Tell(const char* command) {
    const char* control = std::getenv("CONTROLLER_BED_CONTROL");
    return control != nullptr && wine_test::WriteUnixFile(control, command);
  }

  native_win::NativeSystem system_;
  conformance::NotificationRecorder windowless_;
  void* window_ = nullptr;
  std::vector<conformance::Notification> received_;
};

class CountingChecker : public conformance::Checker {
 public:
  void Fail(const std::string& what, const char* file, int line) override {
    std::fprintf(stderr, "%s:%d: %s\n", file, line, what.c_str());
    ++wine_test::Failures();
  }
};

// seam-rules [RULE]: every rule in one world, in order, or the one named.
const bool registered = wine_test::RegisterCase("seam-rules", [](const std::string& only) {
  CHECK(std::getenv("CONTROLLER_BED_CONTROL") != nullptr);
  NativeWorld world;
  CHECK(world.Recipient() != nullptr);
  if (!world.AwaitDeviceNews()) {
    std::printf("Wine announced no unplug and plug within 120 s\n");
  }
  CountingChecker checker;
  for (const conformance::Rule& rule : conformance::Rules()) {
    if (!only.empty() && only != rule.name) {
      continue;
    }
    const std::string lacks = world.Lacks(rule.name);
    if (!lacks.empty()) {
      std::printf("%s: not provided: %s\n", rule.name, lacks.c_str());
      continue;
    }
    const int before = wine_test::Failures();
    rule.check(world, checker);
    std::printf("%s: %s\n", rule.name, wine_test::Failures() == before ? "holds" : "FAILS");
  }
});

}  // namespace
