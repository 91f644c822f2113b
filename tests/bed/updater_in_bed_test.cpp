// The updater built in-process, as the `updater` program builds it (the Linux system and the Qt
// window system), inside controller-bed: the paths a person cannot reach in the shipped program,
// such as the hidden "mode" button, against the controller at the kernel's HID interface.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "app/form1.h"
#include "platform/widgets/application.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/qt/qt_window_system.h"
#include "platform/widgets/window_system.h"
#include "platform/win/linux/linux_system.h"
#include "platform/win/win_system.h"

namespace {

// Which of the result banners the window showed at the moments it could repaint: the result
// stays up only while the handler that shows it sleeps, so a look between loop turns can miss it.
class ResultWatch : public ApplicationObserver {
 public:
  void OnRepaintMoment(TForm&) override {
    success = success || Form1->Image16->Visible();
    failure = failure || Form1->Image17->Visible();
  }
  bool success = false;
  bool failure = false;
};

class UpdaterInTheBed : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("CONTROLLER_BED_CONTROL"), nullptr) << "run me inside controller-bed";
    win::InstallSystem(&system);
    InstallWindowSystem(&windows);
    application = std::make_unique<TApplication>();
    application->AddObserver(&results);
    application->Initialize();
    application->CreateForm(Form1);
    application->ShowMainForm();
  }
  void TearDown() override {
    application->RemoveObserver(&results);
    application.reset();
    InstallWindowSystem(nullptr);
    win::InstallSystem(nullptr);
  }

  // Runs the window's message loop until condition holds; false after boundMs of the real clock.
  bool RunUntil(const std::function<bool()>& condition, int boundMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      application->RunFor(20);
    }
    return true;
  }
  static bool ControllerScreen() { return Form1->Image18->Visible() || Form1->Image19->Visible(); }

  linux_win::LinuxSystem system;
  QtWindowSystem windows;
  std::unique_ptr<TApplication> application;
  ResultWatch results;
};

TEST_F(UpdaterInTheBed, SwitchesAControllerPluggedInNormallyAndUpdatesIt) {
  ASSERT_TRUE(RunUntil(ControllerScreen, 60000)) << "no controller screen";
  // The hidden "mode" button: the update-mode request through the USB device interface.
  Form1->Button4->Click();
  ASSERT_TRUE(RunUntil([] { return Form1->Image14->Visible(); }, 60000))
      << "the bootloader's arrival did not bring the ready screen";
  ASSERT_TRUE(Form1->Button3->Visible());
  Form1->Button3->Click();
  ASSERT_TRUE(RunUntil([this] { return results.success || results.failure; }, 120000))
      << "no result screen";
  EXPECT_TRUE(results.success);
  EXPECT_FALSE(results.failure);
  EXPECT_TRUE(RunUntil(ControllerScreen, 60000)) << "no controller screen after the result";
  EXPECT_EQ(system.OpenDeviceHandles(), 0);
}

}  // namespace
