// A clock-only world with the headless window system and one application object, and a small
// test form built from a description registered at run time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/widgets/application.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/headless/headless_window_system.h"
#include "platform/widgets/window_system.h"
#include "tests/widgets/virtual_clock_system.h"

namespace widgets_test {

// Just below the 32-bit wrap of the tick count, so that every test crosses it.
constexpr win::DWORD kStartTick = 0xFFFFFFFFu - 500u;

// The bytes of a PNG header of the given size: all the widget layer reads of a picture.
std::vector<std::uint8_t> PngHeader(std::uint32_t width, std::uint32_t height);

class WidgetTest : public ::testing::Test {
 protected:
  WidgetTest() {
    win::InstallSystem(&world);
    InstallWindowSystem(&windows);
    app = new TApplication;
    app->Initialize();
  }
  ~WidgetTest() override {
    delete app;
    InstallWindowSystem(nullptr);
    win::InstallSystem(nullptr);
  }
  // Milliseconds since the test began, across the wrap.
  win::DWORD Elapsed() const { return world.Now() - kStartTick; }

  VirtualClockSystem world{kStartTick};
  HeadlessWindowSystem windows;
  TApplication* app = nullptr;
};

// A form with two buttons, a memo, a progress bar and two timers; records what its handlers saw.
class TTestForm : public TForm {
 public:
  explicit TTestForm(TComponent* AOwner);
  static void RegisterDescription();

  TButton* ButtonA;
  TButton* ButtonB;
  TProgressBar* Bar;
  TTimer* TimerA;
  TTimer* TimerB;

  std::vector<std::string> events;    // "click ButtonA", "tick TimerA", "close", "message 1024"
  std::vector<win::DWORD> tickTimes;  // the tick count at every timer tick
  TCloseAction closeAnswer = TCloseAction::caHide;
  std::vector<TMessage> messages;                  // every message the form dispatched
  std::vector<std::vector<std::uint8_t>> records;  // bytes at lParam of WM_DEVICECHANGE

  void Dispatch(TMessage& Message) override;

 private:
  static THandlerTable Handlers(TTestForm* self);
};

extern TTestForm* TestForm;

}  // namespace widgets_test
