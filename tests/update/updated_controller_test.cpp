// The result judges the controller that was updated, not any controller: with a second one
// plugged in beside it (in normal mode or in update mode, from the start or during the run), the
// success screen comes only when the updated one is back in normal mode. The emulated machine
// tells where each controller is plugged in (its bus port); a view of it that tells no place (as
// the browser and some Windows systems do not) shows the rule that holds then.
#include <gtest/gtest.h>

#include <string>

#include "app/window_state.h"
#include "device/controller_place.h"
#include "platform/win/forwarding_system.h"
#include "tests/update/update_world.h"

namespace update_test {
namespace {

using ::update_test::PrintTo;

// A world that tells no device's place: no parent, no location path, as a system without them
// answers.
class PlacesUntold : public win::ForwardingSystem {
 public:
  using win::ForwardingSystem::ForwardingSystem;
  win::CONFIGRET CM_Get_Parent(win::PDEVINST parent, win::DEVINST, win::ULONG) override {
    if (parent != nullptr) {
      *parent = 0;
    }
    return win::CR_NO_SUCH_DEVNODE;
  }
  win::CONFIGRET CM_Get_DevNode_Registry_PropertyA(win::DEVINST, win::ULONG, win::PULONG,
                                                   win::PVOID, win::PULONG, win::ULONG) override {
    return win::CR_NO_SUCH_VALUE;
  }
};

enum class Other { InNormalMode, InUpdateMode };
enum class When { FromTheStart, DuringTheRun };

struct TwoControllersCase {
  std::string name;
  bool placesTold;
  Other other;
  When when;
  bool updatedComesBack;
  bool updatedStaysInUpdateMode;
  ControllerReturn found;
};

class TwoControllers : public ::testing::TestWithParam<TwoControllersCase> {};

TEST_P(TwoControllers, SuccessOnlyWhenTheUpdatedOneIsBack) {
  const TwoControllersCase& c = GetParam();
  sim::ControllerOptions updated;
  updated.comesBackAfterStart = c.updatedComesBack;
  updated.bootloaderStaysAfterStart = c.updatedStaysInUpdateMode;
  sim::ControllerOptions other;
  other.startInBootloader = c.other == Other::InUpdateMode;
  UpdateWorld world(updated);
  PlacesUntold untold(world.driver.system());
  if (!c.placesTold) {
    win::InstallSystem(&untold);
  }
  if (c.when == When::FromTheStart) {
    world.driver.PlugController(other, "pad2");
    world.driver.RunFor(500);
  }
  // The window chose the controller plugged in first; the second comes after it in every list.
  const std::optional<std::string> firstPlace =
      PlaceOfInterface("\\\\?\\hid#vid_4b31&pid_9c02#pad#{4d1e55b2-f16f-11cf-88cb-001111000030}");
  EXPECT_EQ(firstPlace.has_value(), c.placesTold);
  AtProgress midRun(200, [&] {
    if (c.when == When::DuringTheRun) {
      world.driver.PlugController(other, "pad2");
    }
  });
  world.ClickUpdate();
  ASSERT_TRUE(UpdateSucceeded);
  EXPECT_EQ(world.driver.ControllerStatsOf("pad2").packetsReceived, 0);

  world.ExpectResult(c.found == ControllerReturn::Back, world.driver.Elapsed());
  EXPECT_EQ(RunControllerReturn, c.found);
  win::InstallSystem(&world.driver.system());
}

INSTANTIATE_TEST_SUITE_P(
    Result, TwoControllers,
    ::testing::Values(
        // Where each controller is plugged in is told.
        TwoControllersCase{"NeverBackBesideOneInNormalMode", true, Other::InNormalMode,
                           When::FromTheStart, false, false, ControllerReturn::NotBack},
        TwoControllersCase{"NeverBackWhileAnotherIsPluggedInNormally", true, Other::InNormalMode,
                           When::DuringTheRun, false, false, ControllerReturn::NotBack},
        TwoControllersCase{"BackBesideOneInNormalMode", true, Other::InNormalMode,
                           When::FromTheStart, true, false, ControllerReturn::Back},
        TwoControllersCase{"BackBesideOneInUpdateMode", true, Other::InUpdateMode,
                           When::FromTheStart, true, false, ControllerReturn::Back},
        TwoControllersCase{"BackWhileAnotherIsPluggedInUpdateMode", true, Other::InUpdateMode,
                           When::DuringTheRun, true, false, ControllerReturn::Back},
        TwoControllersCase{"StaysInUpdateModeBesideOneInNormalMode", true, Other::InNormalMode,
                           When::FromTheStart, true, true, ControllerReturn::StillInUpdateMode},
        // No place is told: only a controller in normal mode that came during the run counts,
        // and only when it is the only one.
        TwoControllersCase{"UntoldNeverBackBesideOneInNormalMode", false, Other::InNormalMode,
                           When::FromTheStart, false, false, ControllerReturn::NotBack},
        TwoControllersCase{"UntoldBackBesideOneInNormalMode", false, Other::InNormalMode,
                           When::FromTheStart, true, false, ControllerReturn::Back},
        TwoControllersCase{"UntoldBackBesideOneInUpdateMode", false, Other::InUpdateMode,
                           When::FromTheStart, true, false, ControllerReturn::Back},
        TwoControllersCase{"UntoldBackWhileAnotherIsPluggedInNormally", false, Other::InNormalMode,
                           When::DuringTheRun, true, false, ControllerReturn::Unattributable},
        TwoControllersCase{"UntoldAnotherBootloaderComesDuringTheRun", false, Other::InUpdateMode,
                           When::DuringTheRun, true, false, ControllerReturn::StillInUpdateMode}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace update_test
