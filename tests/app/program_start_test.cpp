// The process start: the window runs until closed, and whatever escapes is shown in the standard
// message box; the exit code is 0 in every case.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/program_start.h"
#include "platform/widgets/headless/headless_window_system.h"
#include "platform/widgets/resources.h"
#include "platform/widgets/window_system.h"
#include "tests/app/updater_fixture.h"

namespace {

// A user who closes the window as soon as it shows.
class ClosingAtOnce : public HeadlessWindowSystem {
 public:
  void ShowForm(TForm& form) override {
    HeadlessWindowSystem::ShowForm(form);
    QueueClose(form);
  }
};

// A window system that fails with something other than the platform's exception.
class FailingWindowCreation : public HeadlessWindowSystem {
 public:
  win::HWND CreateNativeWindow(TForm&) override { throw std::runtime_error("no window today"); }
};

TEST_F(UpdaterWindow, RunsUntilTheWindowIsClosedAndReturnsZero) {
  d().PlugController(Bootloader(), "boot");
  ClosingAtOnce windows;
  InstallWindowSystem(&windows);
  EXPECT_EQ(RunUpdater(), 0);
  InstallWindowSystem(&d().windowSystem());
  EXPECT_TRUE(Application->Terminated());
  EXPECT_TRUE(windows.Exceptions().empty());
  EXPECT_EQ(DeviceHandle, nullptr);
  EXPECT_EQ(OpenDeviceHandles(), 0);
  EXPECT_EQ(DeviceNotificationRegistrations(), 0);
}

// A description without a control the window declares is reported like any broken description.
TEST_F(UpdaterWindow, ABrokenDescriptionIsShownAndTheExitCodeIsStillZero) {
  d();
  RegisterEmbeddedResource("Form1.form", std::string("form Form1: TForm1\n"
                                                     "Image1: TImage Left=0 Top=0\n"));
  EXPECT_EQ(RunUpdater(), 0);
  ASSERT_EQ(d().windowSystem().Exceptions().size(), 1u);
  EXPECT_NE(d().windowSystem().Exceptions()[0].find("Button1"), std::string::npos)
      << d().windowSystem().Exceptions()[0];
  EXPECT_EQ(Form1, nullptr);
}

TEST_F(UpdaterWindow, AnyOtherExceptionIsShownWithAnEmptyMessage) {
  d();
  FailingWindowCreation windows;
  InstallWindowSystem(&windows);
  EXPECT_EQ(RunUpdater(), 0);
  InstallWindowSystem(&d().windowSystem());
  EXPECT_EQ(windows.Exceptions(), std::vector<std::string>{""});
}

}  // namespace
