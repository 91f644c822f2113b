// What a screen reader finds in the updater's window under Qt: through Qt's accessibility
// interfaces the window is named and described with the words its visible pictures show, and a
// change of screen is told to the accessibility bridge.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QWidget>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/visible_screen.h"
#include "platform/programs/updater_sim/updater_sim_screens.h"
#include "platform/widgets/application.h"
#include "platform/widgets/qt/qt_window_system.h"
#include "platform/widgets/window_system.h"
#include "sim/controller_options.h"
#include "sim/test_driver.h"

// Qt passes a change on to the accessibility bridge (and to an update handler) only while its
// platform's accessibility is active, which a reader's bridge makes it; the offscreen platform's
// generic one is never activated by anyone. These three entry points of Qt's platform interface
// (not in its public headers) let the test play the listening reader.
class QPlatformAccessibility {
 public:
  void setActive(bool active);
};
class QPlatformIntegration {
 public:
  QPlatformAccessibility* accessibility() const;
};
class QGuiApplicationPrivate {
 public:
  static QPlatformIntegration* platform_integration;
};

namespace {

void ListenAsAReader(bool listening) {
  if (QGuiApplicationPrivate::platform_integration != nullptr) {
    if (QPlatformAccessibility* bridge =
            QGuiApplicationPrivate::platform_integration->accessibility()) {
      bridge->setActive(listening);
    }
  }
}

const std::string kTitle = "Firmware Update";
const std::string kHoldWhileConnecting =
    "Press and hold Right and L3 at the same time while connecting the USB.";
const std::string kHoldToUpdate =
    "Press and hold Right and L3 at the same time to update the firmware.";

struct Heard {
  QObject* object;
  QAccessible::Event type;
};
std::vector<Heard> heard;

void Record(QAccessibleEvent* event) {
  heard.push_back({event->object(), event->type()});
}

class QtAccessibilityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }

  void SetUp() override {
    driver_.emplace();
    InstallWindowSystem(&windows_);
    heard.clear();
    // As when a reader is listening: the bridge is told of every change.
    ListenAsAReader(true);
    ASSERT_TRUE(QAccessible::isActive());
    QAccessible::installUpdateHandler(Record);
  }
  void TearDown() override {
    QAccessible::installUpdateHandler(nullptr);
    ListenAsAReader(false);
    driver_.reset();
  }

  void Start() {
    driver_->Start([] { Application->CreateForm(Form1); });
  }

  QWidget* Window() const { return windows_.WindowOf(*Form1); }

  // What a reader asks the window for.
  std::string Spoken(QAccessible::Text which) const {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(Window());
    return face == nullptr ? "(no interface)" : face->text(which).toStdString();
  }

  int Count(QAccessible::Event type) const {
    int count = 0;
    for (const Heard& h : heard) {
      count += h.object == Window() && h.type == type ? 1 : 0;
    }
    return count;
  }

  void ExpectScreen(const char* screen, const std::string& name, const std::string& description) {
    SCOPED_TRACE(screen);
    ASSERT_EQ(updater_sim::ScreenName(CurrentScreen()), screen);
    EXPECT_EQ(Spoken(QAccessible::Name), name);
    EXPECT_EQ(Spoken(QAccessible::Description), description);
  }

  QtWindowSystem windows_{QtWindowSystem::IdleTime::World};
  std::optional<sim::TestDriver> driver_;
};

TEST_F(QtAccessibilityTest, EveryScreenIsNamedAndDescribedWithItsPicturesWords) {
  Start();
  driver_->RunFor(600);
  ExpectScreen("no-device", kHoldWhileConnecting, kHoldWhileConnecting + "\n" + kTitle);

  sim::ControllerOptions normal;
  normal.startInBootloader = false;
  driver_->PlugController(normal);
  driver_->RunFor(300);
  ExpectScreen("controller", kHoldToUpdate, kHoldToUpdate + "\n" + kTitle);
  driver_->Unplug("pad");
  driver_->RunFor(300);

  driver_->PlugController({}, "boot");
  driver_->RunFor(100);
  ExpectScreen("ready", "Ready to update firmware",
               std::string("Ready to update firmware\n") + kTitle);

  driver_->Click("Button3");
  ASSERT_TRUE(driver_->RunUntil(
      [] { return updater_sim::ScreenName(CurrentScreen()) == "success"; }, 20000));
  ExpectScreen("success", "Update successful", std::string("Update successful\n") + kTitle);
}

TEST_F(QtAccessibilityTest, AFailedUpdateIsNamedForItsResult) {
  sim::ControllerOptions failing;
  failing.faults.push_back({sim::FaultKind::WriteFails, {std::nullopt, 20}});
  Start();
  driver_->PlugController(failing);
  driver_->RunFor(100);
  ASSERT_EQ(updater_sim::ScreenName(CurrentScreen()), "ready");
  driver_->Click("Button3");
  ASSERT_TRUE(driver_->RunUntil(
      [] { return updater_sim::ScreenName(CurrentScreen()) == "failure"; }, 20000));
  ExpectScreen("failure", "Update Failed", std::string("Update Failed\n") + kTitle);
}

TEST_F(QtAccessibilityTest, AChangeOfScreenIsAnnouncedOnceAndAStillScreenIsNot) {
  Start();
  driver_->RunFor(600);
  ASSERT_EQ(updater_sim::ScreenName(CurrentScreen()), "no-device");
  // The no-device animation changes frames, not words: nothing more is said while it runs.
  heard.clear();
  driver_->RunFor(3000);
  EXPECT_EQ(Count(QAccessible::Alert), 0);
  EXPECT_EQ(Count(QAccessible::NameChanged), 0);

  driver_->PlugController();
  driver_->RunFor(100);
  ASSERT_EQ(updater_sim::ScreenName(CurrentScreen()), "ready");
  EXPECT_EQ(Count(QAccessible::NameChanged), 1);
  EXPECT_EQ(Count(QAccessible::DescriptionChanged), 1);
  EXPECT_EQ(Count(QAccessible::Alert), 1);

  heard.clear();
  driver_->Click("Button3");
  ASSERT_TRUE(driver_->RunUntil(
      [] { return updater_sim::ScreenName(CurrentScreen()) == "success"; }, 20000));
  // Updating, then the result: each told once, the result last.
  EXPECT_EQ(Count(QAccessible::Alert), 2);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(Spoken(QAccessible::Name), "Update successful");
}

}  // namespace
