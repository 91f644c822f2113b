// The controllers as the world's HID interfaces show them (updater-cli's --list and --device where
// the platform knows no better), on the emulated machine.
#include "platform/programs/cli/world_controllers.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/emulated_windows/interface_paths.h"
#include "sim/hid_device_model.h"
#include "sim/test_driver.h"

namespace {

class WorldControllers : public ::testing::Test {
 protected:
  void PlugController(const std::string& id, bool inBootloader) {
    sim::ControllerOptions options;
    options.startInBootloader = inBootloader;
    driver_.PlugController(options, id);
    driver_.clock().RunDue();
  }
  std::string PathOf(const std::string& id) {
    return sim::HidInterfacePath(*driver_.bus().Find(id));
  }
  sim::TestDriver driver_;
};

TEST_F(WorldControllers, ListsEveryInterfaceThatOpensWithItsIdsAndLeavesNothingOpen) {
  PlugController("pad", true);
  sim::HidDeviceOptions held;
  held.openable = false;  // another program holds it
  driver_.PlugHid("held", held);
  PlugController("pad2", false);
  const std::vector<cli::ListedController> listed = cli::ListControllersOfWorld();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].device, PathOf("pad"));
  EXPECT_EQ(cli::ModeOf(listed[0].vendorId, listed[0].productId), "bootloader");
  EXPECT_EQ(listed[1].device, PathOf("pad2"));
  EXPECT_EQ(cli::ModeOf(listed[1].vendorId, listed[1].productId), "application");
  EXPECT_EQ(driver_.system().OpenDeviceHandles(), 0);
  EXPECT_EQ(driver_.system().OpenDeviceInfoSets(), 0);
  EXPECT_EQ(driver_.system().LocalAllocations(), 0);
  // Listing wrote nothing: neither controller was asked anything.
  EXPECT_EQ(driver_.ControllerStatsOf("pad").modeRequests, 0);
  EXPECT_EQ(driver_.ControllerStatsOf("pad2").modeRequests, 0);
}

TEST_F(WorldControllers, DeviceKeepsToTheChosenBootloader) {
  PlugController("pad", true);
  PlugController("pad2", true);
  PlugController("pad3", false);
  std::string error;
  const cli::ControllerFilter::Belongs belongs =
      cli::ChooseControllerOfWorld(PathOf("pad2"), error);
  ASSERT_TRUE(belongs) << error;
  EXPECT_TRUE(belongs(PathOf("pad2")));
  EXPECT_FALSE(belongs(PathOf("pad")));
  // Told apart by case as Windows does not.
  std::string upper = PathOf("pad2");
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  EXPECT_TRUE(belongs(upper));
  // A controller in normal mode says nothing of which one it is.
  EXPECT_TRUE(belongs(PathOf("pad3")));
}

TEST_F(WorldControllers, DeviceTakesOnlyABootloadersPath) {
  PlugController("pad", false);
  for (const std::string& device : {PathOf("pad"), std::string("/dev/hidraw0"), std::string()}) {
    std::string error;
    EXPECT_FALSE(cli::ChooseControllerOfWorld(device, error)) << device;
    EXPECT_EQ(error,
              "--device takes the path of a controller in update mode that --list gives here");
  }
}

}  // namespace
