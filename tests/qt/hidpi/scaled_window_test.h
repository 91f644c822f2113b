// The Qt window, run on the emulated machine, on a screen of scale 2 that a test names: what the
// scaled-screen test programs share. Each is a program of its own, since Qt fixes the screen and
// its scale when the application starts.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/form1.h"
#include "platform/widgets/application.h"
#include "platform/widgets/qt/qt_window_system.h"
#include "platform/widgets/resources.h"
#include "platform/widgets/window_system.h"
#include "sim/test_driver.h"

namespace qt_scaled {

// An embedded picture, decoded.
inline QImage Png(const std::string& name) {
  auto bytes = EmbeddedResource(name);
  return QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "PNG")
      .convertToFormat(QImage::Format_ARGB32);
}

class ScaledWindowTest : public ::testing::Test {
 protected:
  // The offscreen platform's screen (a configuration file) at scale 2; called before the
  // application exists, from a suite's SetUpTestSuite.
  static void UseScreen(const char* configFile) {
    setenv("QT_QPA_PLATFORM", (std::string("offscreen:configfile=") + configFile).c_str(), 1);
    setenv("QT_SCALE_FACTOR", "2", 1);
  }

  void SetUp() override {
    driver_.emplace();
    InstallWindowSystem(&windows_);
    driver_->Start([] { Application->CreateForm(Form1); });
  }
  void TearDown() override { driver_.reset(); }

  QtWindowSystem windows_{QtWindowSystem::IdleTime::World};
  std::optional<sim::TestDriver> driver_;
};

}  // namespace qt_scaled
