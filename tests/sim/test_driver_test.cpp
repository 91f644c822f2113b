// The test driver with a small window: starting, clicking (hidden buttons too), closing, device
// changes, running the clock while pumping, and the rule that world events take effect at
// their time while notifications wait for the thread to pump.
#include "sim/test_driver.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/widgets/application.h"
#include "platform/win/win_api.h"
#include "sim/bus.h"
#include "sim/clock.h"
#include "tests/sim/sim_test_form.h"

namespace sim {
namespace {

using sim_test::SimTestForm;
using Names = std::vector<std::string>;

const std::string kBootPath =
    R"(\\?\hid#vid_4b31&pid_9c02#pad#{4d1e55b2-f16f-11cf-88cb-001111000030})";

class Driver : public ::testing::Test {
 protected:
  void SetUp() override { driver.Start(sim_test::CreateSimTestForm); }
  TestDriver driver;
};

TEST_F(Driver, StartsTheWindowAndReadsWhatIsVisibleAndEnabled) {
  ASSERT_NE(SimTestForm, nullptr);
  EXPECT_EQ(Application->MainForm(), SimTestForm);
  EXPECT_EQ(driver.Visible(), (Names{"Picture", "Go"}));
  EXPECT_EQ(driver.Enabled(), (Names{"Go", "Hidden"}));
  EXPECT_EQ(driver.TickCount(), WorldOptions{}.startTick);
  EXPECT_EQ(driver.Elapsed(), 0u);
}

TEST_F(Driver, ClicksAnyButtonByNameAndPumps) {
  int goClicks = 0;
  SimTestForm->onGo = [&] {
    ++goClicks;
    SimTestForm->Go->Hide();
  };
  driver.Click("Go");
  EXPECT_EQ(goClicks, 1);
  EXPECT_EQ(driver.Visible(), (Names{"Picture"}));
  driver.Click("Hidden");  // hidden buttons too: the service buttons are
  EXPECT_EQ(SimTestForm->events, (Names{"click Hidden"}));
  EXPECT_THROW(driver.Click("Nowhere"), std::invalid_argument);
  EXPECT_THROW(driver.Click("Bar"), std::invalid_argument);
}

TEST_F(Driver, RunForPumpsTimerTicksOnTheVirtualClock) {
  SimTestForm->Tick->SetEnabled(true);
  driver.RunFor(350);
  EXPECT_EQ(driver.Elapsed(), 350u);
  EXPECT_EQ(SimTestForm->events, (Names{"tick", "tick", "tick"}));
  const win::DWORD start = WorldOptions{}.startTick;
  EXPECT_EQ(SimTestForm->eventTimes,
            (std::vector<std::uint32_t>{start + 100, start + 200, start + 300}));
}

TEST_F(Driver, CloseEndsTheApplication) {
  driver.Close();
  EXPECT_EQ(SimTestForm->events, (Names{"close"}));
  EXPECT_TRUE(driver.application().Terminated());
}

TEST_F(Driver, PostsAnyDeviceChange) {
  driver.PostDeviceChange(win::DBT_DEVICEARRIVAL, win::DBT_DEVTYP_VOLUME);
  driver.PostDeviceChange(win::DBT_DEVICEREMOVECOMPLETE, -1);
  driver.PostDeviceChange(win::DBT_DEVNODES_CHANGED, -1);
  EXPECT_EQ(SimTestForm->events,
            (Names{"arrival type 2", "removal (no record)", "change (no record)"}));
}

TEST_F(Driver, NotificationsWaitForThePumpWhileDevicesChangeAtTheirTime) {
  driver.PlugController();
  // The device is there at once, but nobody has pumped: the window has heard nothing yet.
  EXPECT_EQ(driver.bus().Interfaces().size(), 1u);
  EXPECT_TRUE(SimTestForm->events.empty());
  driver.RunFor(1);
  EXPECT_EQ(SimTestForm->events, (Names{"arrival " + kBootPath}));

  // A handler that sleeps: the unplug falls due during the sleep and takes effect then (the
  // device is gone when the handler looks), but its notification is handled only afterwards.
  SimTestForm->events.clear();
  bool goneDuringSleep = false;
  SimTestForm->onGo = [&] {
    driver.clock().At(driver.clock().Now() + 200, [&] { driver.Unplug("pad"); });
    win::Sleep(500);
    goneDuringSleep = driver.bus().Find("pad") == nullptr;
    SimTestForm->events.push_back("slept");
  };
  driver.Click("Go");
  EXPECT_TRUE(goneDuringSleep);
  EXPECT_EQ(SimTestForm->events, (Names{"slept", "removal " + kBootPath}));
}

TEST_F(Driver, RunUntilStopsWhenTheConditionHolds) {
  ControllerOptions normal;
  normal.startInBootloader = false;
  driver.PlugController(normal);
  driver.RunFor(10);
  // The controller re-enumerates as the bootloader when it is asked to; here by hand.
  driver.Unplug("pad");
  driver.clock().At(driver.clock().Now() + 500, [&] {
    driver.bus().Apply(ModelAnswer::Plug(0, "pad", 0x4B31, 0x9C02), nullptr);
  });
  auto arrived = [&] {
    return !SimTestForm->events.empty() && SimTestForm->events.back() == "arrival " + kBootPath;
  };
  EXPECT_TRUE(driver.RunUntil(arrived, 5000));
  EXPECT_EQ(driver.Elapsed(), 510u);
  EXPECT_FALSE(driver.RunUntil([] { return false; }, 1000));
  EXPECT_EQ(driver.Elapsed(), 1510u);
}

TEST_F(Driver, PlainHidDevicesAndStats) {
  driver.PlugHid("held", {.vid = 0x4B31, .pid = 0x9C02, .openable = false});
  driver.PlugController();
  EXPECT_EQ(driver.bus().Interfaces().size(), 2u);
  EXPECT_TRUE(driver.ControllerStatsOf("pad").inBootloader);
  EXPECT_THROW(driver.ControllerStatsOf("held"), std::out_of_range);
  EXPECT_EQ(driver.ModelFailure(), "");
}

}  // namespace
}  // namespace sim
