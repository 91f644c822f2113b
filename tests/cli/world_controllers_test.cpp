// The controllers as the world's HID interfaces show them (updater-cli's --list and --device where
// the platform knows no better), on the emulated machine.
#include "platform/programs/cli/world_controllers.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win/forwarding_system.h"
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

// A world that tells no device's place, as some Windows systems and the browser do not.
class PlacesUntold : public win::ForwardingSystem {
 public:
  using win::ForwardingSystem::ForwardingSystem;
  win::CONFIGRET CM_Get_Parent(win::PDEVINST parent, win::DEVINST, win::ULONG) override {
    *parent = 0;
    return win::CR_NO_SUCH_DEVNODE;
  }
  win::CONFIGRET CM_Get_DevNode_Registry_PropertyA(win::DEVINST, win::ULONG, win::PULONG,
                                                   win::PVOID, win::PULONG, win::ULONG) override {
    return win::CR_NO_SUCH_VALUE;
  }
};

TEST_F(WorldControllers, DeviceKeepsToTheControllerPluggedInWhereTheChosenOneIs) {
  PlugController("pad", true);
  PlugController("pad2", true);
  PlugController("pad3", false);
  // Each controller's bus port is its place, which --list shows.
  const std::vector<cli::ListedController> listed = cli::ListControllersOfWorld();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[1].port, "USBROOT(0)#USB(2)");
  for (const bool switching : {false, true}) {
    std::string error;
    const cli::ControllerFilter::Belongs belongs =
        cli::ChooseControllerOfWorld(PathOf("pad2"), switching, error);
    ASSERT_TRUE(belongs) << error;
    EXPECT_TRUE(belongs(PathOf("pad2")));
    // Told apart by case as Windows does not.
    std::string upper = PathOf("pad2");
    for (char& c : upper) {
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_TRUE(belongs(upper));
    EXPECT_FALSE(belongs(PathOf("pad")));
    // Another controller in normal mode is another controller, and so is its USB device, which
    // the update-mode request would open.
    EXPECT_FALSE(belongs(PathOf("pad3")));
    EXPECT_FALSE(belongs(sim::UsbInterfacePath(*driver_.bus().Find("pad3"))));
  }
  // A controller in normal mode is chosen by its path as well: its bootloader, when it comes,
  // sits where it is.
  std::string error;
  const cli::ControllerFilter::Belongs normal =
      cli::ChooseControllerOfWorld(PathOf("pad3"), true, error);
  ASSERT_TRUE(normal) << error;
  EXPECT_TRUE(normal(PathOf("pad3")));
  EXPECT_TRUE(normal(sim::UsbInterfacePath(*driver_.bus().Find("pad3"))));
  EXPECT_FALSE(normal(PathOf("pad2")));
}

TEST_F(WorldControllers, WithoutPlacesOnlyABootloaderIsChosenAndSwitchIsRefused) {
  PlugController("pad", true);
  PlugController("pad2", false);
  PlacesUntold untold(driver_.system());
  win::InstallSystem(&untold);
  EXPECT_EQ(cli::ListControllersOfWorld()[0].port, "");
  std::string error;
  const cli::ControllerFilter::Belongs belongs =
      cli::ChooseControllerOfWorld(PathOf("pad"), false, error);
  ASSERT_TRUE(belongs) << error;
  EXPECT_TRUE(belongs(PathOf("pad")));
  // Nothing tells which controller in normal mode it is: the result's rule decides.
  EXPECT_TRUE(belongs(PathOf("pad2")));

  EXPECT_FALSE(cli::ChooseControllerOfWorld(PathOf("pad"), true, error));
  EXPECT_NE(error.find("--switch cannot ask only the chosen controller"), std::string::npos)
      << error;
  EXPECT_FALSE(cli::ChooseControllerOfWorld(PathOf("pad2"), false, error));
  EXPECT_NE(error.find("does not tell where controllers are plugged in"), std::string::npos)
      << error;
  win::InstallSystem(&driver_.system());
}

TEST_F(WorldControllers, DeviceTakesOnlyAControllersPath) {
  PlugController("pad", false);
  sim::HidDeviceOptions other;
  driver_.PlugHid("stick", other);
  for (const std::string& device : {sim::HidInterfacePath(*driver_.bus().Find("stick")),
                                    std::string("/dev/hidraw0"), std::string()}) {
    std::string error;
    EXPECT_FALSE(cli::ChooseControllerOfWorld(device, false, error)) << device;
    EXPECT_EQ(error, "--device takes the path of a controller that --list gives here");
  }
}

}  // namespace
