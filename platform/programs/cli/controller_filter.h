// updater-cli's views of the device system that keep it to what it is there for: one controller
// among several (--device), and no pause once its verdict is in.
#pragma once

#include <functional>
#include <string>

#include "platform/win/forwarding_system.h"

namespace cli {

// The device interfaces (HID interfaces and USB devices) of every other controller cannot be
// opened, as if they were not plugged in: the locators pass them over, an update never reaches
// them, and the result is judged by this controller alone. Anything else passes.
class ControllerFilter : public win::ForwardingSystem {
 public:
  // belongs: whether the interface with this path is part of the chosen controller (in either of
  // its modes).
  using Belongs = std::function<bool(const std::string& interfacePath)>;
  ControllerFilter(win::System& world, Belongs belongs)
      : win::ForwardingSystem(world), belongs_(std::move(belongs)) {}

  win::HANDLE CreateFileA(win::LPCSTR a, win::DWORD b, win::DWORD c, win::LPSECURITY_ATTRIBUTES d,
                          win::DWORD e, win::DWORD f, win::HANDLE g) override;

 private:
  Belongs belongs_;
};

// The window holds its result screen for a few seconds in a blocking sleep; the program has read
// the result off it by then and has nothing to wait for. Once Over(), sleeps cost nothing.
class ResultPause : public win::ForwardingSystem {
 public:
  explicit ResultPause(win::System& world) : win::ForwardingSystem(world) {}
  void Over() { over_ = true; }
  void Sleep(win::DWORD ms) override {
    if (!over_) {
      world_.Sleep(ms);
    }
  }

 private:
  bool over_ = false;
};

// Whether text is a device interface path ("\\?\hid#...", "\\?\usb#...").
bool IsDeviceInterfacePath(const std::string& text);

}  // namespace cli
