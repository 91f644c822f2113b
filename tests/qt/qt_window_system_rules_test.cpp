// The window-system rules (tests/widgets/window_system_rules.h) against the Qt window system on
// its offscreen platform: the pixels of the window as Qt grabs it, its native widgets, and what
// the accessibility bridge is told.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <cstdlib>
#include <ostream>
#include <string>

#include "platform/programs/updater_sim/updater_sim_options.h"
#include "platform/programs/updater_sim/updater_sim_world.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/qt/qt_window_system.h"
#include "platform/widgets/window_system.h"
#include "tests/widgets/window_system_rules.h"

// Qt tells an update handler of a change only while its platform's accessibility is active, which
// a reader's bridge makes it and nobody does on the offscreen platform; these entry points of Qt's
// platform interface (not in its public headers) let the test play the listening reader.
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

namespace window_rules {
// A rule's name where GoogleTest names a parameter.
void PrintTo(const Rule& rule, std::ostream* out) {
  *out << rule.name;
}
}  // namespace window_rules

namespace {

void ListenAsAReader(bool listening) {
  if (QGuiApplicationPrivate::platform_integration != nullptr) {
    if (QPlatformAccessibility* bridge =
            QGuiApplicationPrivate::platform_integration->accessibility()) {
      bridge->setActive(listening);
    }
  }
}

QObject* alertsFor = nullptr;
int alerts = 0;

void CountAlerts(QAccessibleEvent* event) {
  if (event->type() == QAccessible::Alert && event->object() == alertsFor && alertsFor != nullptr) {
    ++alerts;
  }
}

class QtScreenReader : public window_rules::Screen {
 public:
  explicit QtScreenReader(QtWindowSystem& windows) : windows_(windows) {}

  std::string Name() const override { return "Qt (offscreen)"; }

  std::uint32_t ColourAt(TForm& form, int x, int y) override {
    const QImage shot = windows_.GrabClientArea(form);
    if (shot.isNull()) {
      return 0xFF000000;
    }
    const double ratio = shot.devicePixelRatio();
    return shot.pixel(static_cast<int>(x * ratio), static_cast<int>(y * ratio)) & 0xFFFFFF;
  }

  bool Shows(TControl& control) override {
    QWidget* widget = windows_.WidgetOf(control);
    return widget != nullptr && widget->isVisibleTo(widget->parentWidget());
  }
  bool Enabled(TControl& control) override {
    QWidget* widget = windows_.WidgetOf(control);
    return widget != nullptr && widget->isEnabled();
  }
  std::string Caption(TButton& button) override {
    auto* push = qobject_cast<QPushButton*>(windows_.WidgetOf(button));
    return push == nullptr ? "(no button)" : push->text().toStdString();
  }
  int Position(TProgressBar& bar) override {
    auto* progress = qobject_cast<QProgressBar*>(windows_.WidgetOf(bar));
    return progress == nullptr ? -1 : progress->value();
  }
  std::string AccessibleName(TForm& form) override {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(windows_.WindowOf(form));
    return face == nullptr ? "(no interface)" : face->text(QAccessible::Name).toStdString();
  }
  int Announcements(TForm& form) override {
    // Counted from the first question on: the rule compares counts only.
    if (alertsFor != windows_.WindowOf(form)) {
      alertsFor = windows_.WindowOf(form);
      alerts = 0;
    }
    return alerts;
  }

 private:
  QtWindowSystem& windows_;
};

class GTestChecker : public window_rules::Checker {
 public:
  void Fail(const std::string& what, const char* file, int line) override {
    ADD_FAILURE_AT(file, line) << what;
  }
};

class QtWindowSystemRules : public ::testing::TestWithParam<window_rules::Rule> {
 protected:
  static void SetUpTestSuite() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }
};

TEST_P(QtWindowSystemRules, Holds) {
  const window_rules::Rule& rule = GetParam();
  updater_sim::SimWorld world(updater_sim::SimOptions{}, sim::ClockKind::Virtual);
  win::InstallSystem(&world.system());
  {
    QtWindowSystem windows(WindowSystem::IdleTime::World);
    QtScreenReader screen(windows);
    ASSERT_EQ(screen.Lacks(rule.name), "");
    InstallWindowSystem(&windows);
    ListenAsAReader(true);
    alertsFor = nullptr;
    alerts = 0;
    QAccessible::installUpdateHandler(CountAlerts);
    GTestChecker checker;
    window_rules::RunRule(rule, screen, checker);
    QAccessible::installUpdateHandler(nullptr);
    ListenAsAReader(false);
    alertsFor = nullptr;
    InstallWindowSystem(nullptr);
  }
  win::InstallSystem(nullptr);
}

INSTANTIATE_TEST_SUITE_P(EveryRule, QtWindowSystemRules, ::testing::ValuesIn(window_rules::Rules()),
                         [](const ::testing::TestParamInfo<window_rules::Rule>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             name += *c == '-' ? '_' : *c;
                           }
                           return name;
                         });

}  // namespace
