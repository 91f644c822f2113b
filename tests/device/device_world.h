// An emulated machine for the locators and the report channel: devices are plugged by the test,
// every call the system makes is recorded, and the system's account tells what was left open.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/emulated_windows/emulated_system.h"
#include "sim/test_driver.h"
#include "tests/device/recording_system.h"

class DeviceWorld : public ::testing::Test {
 protected:
  void Plug(const std::string& id, const sim::HidDeviceOptions& options) {
    driver_.PlugHid(id, options);
    driver_.clock().RunDue();
  }
  void PlugController(const sim::ControllerOptions& options = {}, const std::string& id = "pad") {
    driver_.PlugController(options, id);
    driver_.clock().RunDue();
  }

  // The path the system opened to get handle, empty when it was not opened by CreateFileA.
  std::string PathOf(win::HANDLE handle) const {
    for (const auto& call : calls_.Calls()) {
      if (call.name == "CreateFileA" && call.handle == handle) {
        return call.text;
      }
    }
    return {};
  }
  std::string HidPath(const std::string& id) {
    const sim::BusInterface* iface = driver_.bus().Find(id);
    return iface != nullptr ? sim::HidInterfacePath(*iface) : std::string{};
  }
  std::string UsbPath(const std::string& id) {
    const sim::BusInterface* iface = driver_.bus().Find(id);
    return iface != nullptr ? sim::UsbInterfacePath(*iface) : std::string{};
  }

  // Nothing of a search remains but the handle it returned.
  void ExpectOnlyResultLeftOpen(win::HANDLE result) {
    EXPECT_EQ(driver_.system().OpenDeviceInfoSets(), 0);
    EXPECT_EQ(driver_.system().LocalAllocations(), 0);
    EXPECT_EQ(driver_.system().OpenDeviceHandles(), result != nullptr ? 1 : 0);
    EXPECT_EQ(driver_.system().InvalidCloses(), 0);
  }

  sim::TestDriver driver_;
  testing_support::RecordingSystem calls_{driver_.system()};
};
