// The seam rules on the emulated machine: the built-in controller on the emulated bus, the
// emulated Windows system, the virtual clock.

#include "platform/win/win_system.h"
#include "sim/updater_sim_world.h"
#include "tests/conformance/gtest_checker.h"

namespace conformance {
namespace {

class EmulatedWorld : public World, public win::MessageSink {
 public:
  EmulatedWorld() : world_(sim::SimOptions{}, sim::ClockKind::Virtual) {
    win::InstallSystem(&world_.system());
    win::SetMessageSink(this);
    world_.Populate();
  }
  ~EmulatedWorld() override {
    win::SetMessageSink(nullptr);
    win::InstallSystem(nullptr);
  }

  std::string Name() const override { return "the emulated machine"; }
  void Unplug() override { world_.bus().Unplug(sim::SimWorld::kControllerId); }
  void Plug() override { world_.PlugNow(); }
  bool RunUntil(const std::function<bool()>& done, win::DWORD boundMs) override {
    return world_.clock().AdvanceUntil(done, boundMs);
  }
  win::HANDLE Recipient() override { return reinterpret_cast<win::HANDLE>(0x4000); }
  std::vector<Notification> Notifications() override { return received_; }

  void PostMessageBytes(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, const void* record,
                        std::size_t size) override {
    if (hwnd != Recipient() || msg != win::WM_DEVICECHANGE) {
      return;
    }
    if (auto notification = ReadNotification(wParam, record, size)) {
      received_.push_back(std::move(*notification));
    }
  }

 private:
  sim::SimWorld world_;
  std::vector<Notification> received_;
};

class EmulatedSeam : public ::testing::TestWithParam<std::string> {};

TEST_P(EmulatedSeam, HoldsTheRule) {
  EmulatedWorld world;
  RunRule(world, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rules, EmulatedSeam, ::testing::ValuesIn(RuleNames()), CaseName);

}  // namespace
}  // namespace conformance
