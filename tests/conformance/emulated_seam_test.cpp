// The seam rules on the emulated machine: the built-in controller on the emulated bus, the
// emulated Windows system, the virtual clock.

#include "platform/programs/updater_sim/updater_sim_world.h"
#include "platform/win/win_system.h"
#include "tests/conformance/gtest_checker.h"
#include "tests/conformance/notification_recorder.h"

namespace conformance {
namespace {

// Runs each seam rule as its own test case on a simulated controller: the rule's Win32 calls go to
// the system installed here, and its waits advance virtual time.
class EmulatedWorld : public World {
 public:
  EmulatedWorld() : world_(updater_sim::SimOptions{}, sim::ClockKind::Virtual) {
    win::InstallSystem(&world_.system());
    world_.Populate();
  }
  // Runs before the members are destroyed, so the installed pointer never outlives the system
  // inside world_.
  ~EmulatedWorld() override { win::InstallSystem(nullptr); }

  std::string Name() const override { return "the emulated machine"; }
  void Unplug() override { world_.bus().Unplug(updater_sim::SimWorld::kControllerId); }
  void Plug() override { world_.PlugNow(); }
  bool RunUntil(const std::function<bool()>& done, win::DWORD boundMs) override {
    return world_.clock().AdvanceUntil(done, boundMs);
  }
  win::HANDLE Recipient() override { return notifications_.Window(); }
  std::vector<Notification> Notifications() override { return notifications_.Received(); }

 private:
  updater_sim::SimWorld world_;
  // Declared after world_, so it goes first and clears the message sink while the world still
  // stands.
  NotificationRecorder notifications_;
};

class EmulatedSeam : public ::testing::TestWithParam<std::string> {};

TEST_P(EmulatedSeam, HoldsTheRule) {
  // A new world per case, so a rule that unplugs the controller cannot disturb the next.
  EmulatedWorld world;
  RunRule(world, GetParam());
}

// The rule hid-class shows as hid_class, while GetParam keeps the hyphen RunRule matches on.
INSTANTIATE_TEST_SUITE_P(Rules, EmulatedSeam, ::testing::ValuesIn(RuleNames()), CaseName);

}  // namespace
}  // namespace conformance
