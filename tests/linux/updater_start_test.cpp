// The `updater` program's world, built in-process: the Linux device system and the Qt window
// system on the offscreen platform, with the window created as the program creates it.
#ifdef UPDATER_TEST_WITH_QT

#include <QWidget>
#include <string>
#include <vector>

#include "app/form1.h"
#include "platform/widgets/application.h"
#include "platform/widgets/qt/qt_window_system.h"
#include "platform/widgets/window_system.h"
#include "tests/linux/linux_fixture.h"

namespace linux_test {
namespace {

using Names = std::vector<std::string>;

class UpdaterOnLinux : public LinuxWorld {
 protected:
  void Start() {
    InstallWindowSystem(&windows);
    application = std::make_unique<TApplication>();
    application->Initialize();
    application->CreateForm(Form1);
    application->ShowMainForm();
  }
  void TearDown() override {
    application.reset();
    InstallWindowSystem(nullptr);
  }
  Names Visible() const {
    Names names;
    for (TControl* control : Form1->Controls()) {
      if (control->Visible()) {
        names.push_back(control->Name());
      }
    }
    return names;
  }
  // What the Qt window shows of a control.
  bool Shown(TControl& control) {
    QWidget* widget = windows.WidgetOf(control);
    return widget != nullptr && widget->isVisible();
  }

  QtWindowSystem windows;
  std::unique_ptr<TApplication> application;
};

TEST_F(UpdaterOnLinux, StartsOnTheNoDeviceScreenWithoutAController) {
  bed.Plug(kOtherHid);
  Start();
  // The no-device animation shows its first scene at its first tick, 500 ms after the start.
  application->RunFor(700);
  EXPECT_EQ(Visible(), (Names{"Image1", "Image2"}));
  EXPECT_FALSE(Shown(*Form1->Button3));
  EXPECT_EQ(Form1->Caption(), "test_linux");
  // No handle is held when nothing was found.
  EXPECT_EQ(system.OpenDeviceHandles(), 0);
}

TEST_F(UpdaterOnLinux, ABootloaderPluggedInWhileRunningBringsTheReadyScreen) {
  Start();
  application->RunFor(100);
  EXPECT_FALSE(Form1->Button3->Visible());

  bed.Plug(kBootloader);
  application->RunFor(500);
  EXPECT_TRUE(Form1->Button3->Visible());
  EXPECT_TRUE(Form1->Button3->Enabled());
  EXPECT_TRUE(Shown(*Form1->Button3));
  EXPECT_EQ(system.OpenDeviceHandles(), 1);  // the ready screen keeps the bootloader open
}

}  // namespace
}  // namespace linux_test

#endif  // UPDATER_TEST_WITH_QT
