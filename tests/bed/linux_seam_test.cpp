// The seam rules in the Linux world: the Linux system over the controller bed's hidraw nodes, its
// uevents, and the real clock. Runs inside controller-bed (its ctest entry starts it there).
#include <chrono>
#include <thread>

#include "platform/win/linux/linux_system.h"
#include "platform/win/win_system.h"
#include "tests/bed/bed_control.h"
#include "tests/conformance/gtest_checker.h"
#include "tests/conformance/notification_recorder.h"

namespace conformance {
namespace {

class LinuxWorld : public World {
 public:
  LinuxWorld() { win::InstallSystem(&system_); }
  ~LinuxWorld() override { win::InstallSystem(nullptr); }

  std::string Name() const override { return "the Linux system on the controller bed"; }
  void Unplug() override { EXPECT_TRUE(bed::TellBed("unplug")); }
  void Plug() override { EXPECT_TRUE(bed::TellBed("plug")); }
  bool RunUntil(const std::function<bool()>& done, win::DWORD boundMs) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      // Hot-plug reaches the registered windows from here, as it does from the idle loop.
      system_.WaitForEvents(10);
    }
    return true;
  }
  win::HANDLE Recipient() override { return notifications_.Window(); }
  std::vector<Notification> Notifications() override { return notifications_.Received(); }

 private:
  linux_win::LinuxSystem system_;
  NotificationRecorder notifications_;
};

class LinuxSeam : public ::testing::TestWithParam<std::string> {};

TEST_P(LinuxSeam, HoldsTheRule) {
  ASSERT_NE(std::getenv("CONTROLLER_BED_CONTROL"), nullptr) << "run me inside controller-bed";
  LinuxWorld world;
  RunRule(world, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rules, LinuxSeam, ::testing::ValuesIn(RuleNames()), CaseName);

}  // namespace
}  // namespace conformance
