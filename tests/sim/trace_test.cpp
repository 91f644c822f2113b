// The trace: every line in its exact format, written at the moments a person could see a change.
#include "sim/trace.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/widgets/application.h"
#include "platform/win/win_api.h"
#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/hid_device_model.h"
#include "sim/test_driver.h"
#include "tests/sim/sim_test_form.h"
#include "tests/support/support.h"

namespace sim {
namespace {

using sim_test::SimTestForm;
using Lines = std::vector<std::string>;

TEST(Trace, ListsTheInterfacesPresentAtStartFirstAndFollowsTheBus) {
  Clock clock(ClockKind::Virtual, 0);
  Bus bus(clock);
  bus.Attach(
      std::make_shared<HidDeviceModel>("kbd", HidDeviceOptions{.vid = 0x04D9, .pid = 0xA0F8}));
  bus.Attach(std::make_shared<HidDeviceModel>(
      "pad", HidDeviceOptions{.vid = 0x4B32, .pid = 0x7E21, .withUsbInterface = true}));
  clock.Advance(30);
  // Times count from this construction: the unplug at clock 42 is written as 12, and the devices
  // already attached are listed at 0.
  Trace trace(clock, bus);  // the program starts at 30
  std::ostringstream file;
  // The file is attached after the two start lines were made, so it gets the later two while
  // Lines() holds all four.
  trace.WriteTo(&file);
  clock.Advance(12);
  bus.Unplug("kbd");
  bus.Apply(ModelAnswer::Plug(0, "Boot_1", 0x4B31, 0x9C02), nullptr);
  const Lines expected = {"0 plug kbd 04d9 a0f8", "0 plug pad 4b32 7e21", "12 unplug kbd",
                          "12 plug Boot_1 4b31 9c02"};
  EXPECT_EQ(trace.Lines(), expected);
  EXPECT_EQ(file.str(), "12 unplug kbd\n12 plug Boot_1 4b31 9c02\n");
}

class TraceOfAWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    driver.RunFor(5);  // the window opens at 5
    driver.Start(sim_test::CreateSimTestForm);
  }
  // Lines from the index on.
  Lines From(std::size_t index) const {
    // The index must not exceed the number of lines; From(2) skips the two lines written when the
    // window opens.
    const Lines& all = driver.TraceLines();
    return Lines(all.begin() + static_cast<std::ptrdiff_t>(index), all.end());
  }
  TestDriver driver;
};

TEST_F(TraceOfAWindow, WritesWhatIsSeenAtRepaintMomentsOnlyWhenItChanged) {
  // Bar and Hidden start with Visible=false, so neither is in the visible line; Hidden still
  // counts as enabled.
  EXPECT_EQ(driver.TraceLines(), (Lines{"5 visible Picture Go", "5 enabled Go Hidden"}));
  driver.RunFor(20);  // moments without a change write nothing
  EXPECT_EQ(driver.TraceLines().size(), 2u);

  SimTestForm->onGo = [] {
    // Positions are traced at once, while visibility and enabling wait for a repaint moment, so
    // both progress lines precede the visible line although Show came first.
    SimTestForm->Bar->Show();
    SimTestForm->Bar->SetPosition(1);
    SimTestForm->Bar->SetPosition(1);  // every assignment, even of the same value
    // A change undone within the handler is never seen.
    SimTestForm->Hidden->SetEnabled(false);
    SimTestForm->Hidden->SetEnabled(true);
    SimTestForm->Go->SetEnabled(false);
    SimTestForm->Update();  // a repaint moment in the middle of the handler
    // Moves the virtual clock from 25 to 65, the time of the remaining lines.
    win::Sleep(40);
    SimTestForm->Bar->SetPosition(550);
    SimTestForm->Go->Hide();
    SimTestForm->Go->SetEnabled(true);
  };
  driver.Click("Go");
  EXPECT_EQ(From(2), (Lines{"25 progress 1", "25 progress 1", "25 visible Picture Go Bar",
                            "25 enabled Hidden", "65 progress 550", "65 visible Picture Bar",
                            "65 enabled Go Hidden"}));
  EXPECT_EQ(driver.ProgressPositions(), (std::vector<int>{1, 1, 550}));

  // Nothing visible is written as the bare word.
  SimTestForm->onGo = [] {
    SimTestForm->Picture->Hide();
    SimTestForm->Bar->Hide();
    SimTestForm->Go->SetEnabled(false);
    SimTestForm->Hidden->SetEnabled(false);
  };
  driver.Click("Go");
  // Two opening lines and seven from the first click come before, hence index 9.
  EXPECT_EQ(From(9), (Lines{"65 visible", "65 enabled"}));
}

TEST_F(TraceOfAWindow, WritesTheReportsOfAnExchangeAndNothingForAGoneInterface) {
  // SetUp has used 5 already, so the plug falls at 1000.
  driver.RunFor(1000 - 5);
  driver.PlugController();
  driver.RunFor(1);
  win::HANDLE h = win::CreateFileA(
      R"(\\?\hid#vid_4b31&pid_9c02#pad#{4d1e55b2-f16f-11cf-88cb-001111000030})",
      win::GENERIC_READ | win::GENERIC_WRITE, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, nullptr,
      win::OPEN_EXISTING, win::FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
  std::vector<std::uint8_t> sync = testing_support::Request(0xA4, 1, std::vector<std::uint8_t>{1});
  win::OVERLAPPED ov{};
  ASSERT_TRUE(win::WriteFile(h, sync.data(), 65, nullptr, &ov));
  std::vector<std::uint8_t> in(65);
  win::DWORD got = 0;
  ASSERT_FALSE(win::ReadFile(h, in.data(), 65, &got, &ov));
  // Polls without waiting. Nothing in the test itself advances the clock here, yet the answer is
  // expected at 1002 after a write at 1001, so the time has to pass inside the win calls.
  while (!win::GetOverlappedResult(h, &ov, &got, win::FALSE)) {
  }
  driver.Unplug("pad");
  // The handle outlives the device: the write fails and must leave no out line after the unplug.
  EXPECT_FALSE(win::WriteFile(h, sync.data(), 65, nullptr, &ov));
  win::CloseHandle(h);

  // 112 digits are 56 bytes; the first 104 give 52, which with the 13 bytes spelled out below make
  // the full 65-byte report.
  const std::string zeros56(112, '0');
  EXPECT_EQ(From(2), (Lines{"1000 plug pad 4b31 9c02",
                            "1001 out pad 00a40000000100000001000000" + zeros56.substr(0, 104),
                            "1002 in pad 00a60000000200000000000000" + zeros56.substr(0, 104),
                            "1002 unplug pad"}));
}

}  // namespace
}  // namespace sim
