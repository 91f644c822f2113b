// The "Update" click on the emulated machine: the handshake's and the loop's progress positions,
// what reaches the controller's flash, and the result screen five seconds later.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/window_state.h"
#include "device/device_handle.h"
#include "image/expected_checksum.h"
#include "protocol/packets.h"
#include "tests/update/update_world.h"

namespace update_test {
namespace {

using ::update_test::PrintTo;

using sim::ControllerOptions;
using sim::Fault;
using sim::FaultKind;

// The embedded image as its own lines give it: the data records lie gap-free from address 0.
std::vector<std::uint8_t> EmbeddedImageBytes() {
  std::vector<std::uint8_t> image;
  TStrings* lines = Form1->Memo1->Lines();
  for (int i = 0; i < lines->Count(); ++i) {
    const std::string& line = (*lines)[i];
    if (line.size() > 9 && line.substr(7, 2) == "00") {
      const auto data = RecordData(line);
      image.insert(image.end(), data.begin(), data.end());
    }
  }
  return image;
}

ControllerOptions Version(std::uint8_t version) {
  ControllerOptions options;
  options.bootloaderVersion = version;
  return options;
}

// --- a full update, for the newer and the older kind of bootloader -------------------------

class FullUpdate : public ::testing::TestWithParam<int> {};

TEST_P(FullUpdate, WritesTheImageAndEndsOnTheSuccessScreen) {
  const auto version = static_cast<std::uint8_t>(GetParam());
  const bool older = version < 35;
  UpdateWorld world(Version(version));
  ASSERT_TRUE(world.Shows("Button3"));
  const auto image = EmbeddedImageBytes();
  ASSERT_EQ(image.size(), kEmbeddedImageLength);

  world.ClickUpdate();

  EXPECT_EQ(world.driver.ProgressPositions(), FullRunPositions(older, kEmbeddedImageLength));
  EXPECT_EQ(world.driver.ProgressPositions().back(), 396);
  EXPECT_TRUE(UpdateSucceeded);
  EXPECT_TRUE(ResultPending);
  EXPECT_EQ(DeviceHandle, win::INVALID_HANDLE_VALUE);

  const auto reports = world.ReportsOfRun();
  // Handshake, then programming: the older bootloader is told the flash size and asked for the
  // checksum, the newer one reports it in its last data answer.
  std::vector<std::uint32_t> expected = {CmdSync, CmdSync, CmdQueryVersion, CmdQueryDeviceId,
                                         CmdQueryConfig};
  if (older) {
    expected.push_back(CmdSetFlashSize);
  }
  expected.insert(expected.end(), {CmdSync, CmdWriteApplication});
  for (std::uint32_t chunk = 0; chunk < ChunksAfterOpening(kEmbeddedImageLength); ++chunk) {
    expected.push_back(CmdContinuation);
  }
  if (older) {
    expected.push_back(CmdQueryChecksum);
  }
  expected.push_back(CmdStartApplication);
  EXPECT_EQ(UpdateWorld::Codes(reports), expected);
  if (older) {
    const auto& flashSize = reports[5];
    EXPECT_EQ(flashSize.U32(9), 0x11000u);
    EXPECT_EQ(world.driver.ControllerStatsOf().flashSizeTold, 0x11000u);
    const auto& query = reports[reports.size() - 2];
    EXPECT_EQ(query.U32(9), 0u);
    EXPECT_EQ(query.U32(13), kEmbeddedImageLength);
  }

  const auto& stats = world.driver.ControllerStatsOf();
  EXPECT_EQ(stats.flash, image);
  EXPECT_EQ(stats.imageStart, 0u);
  EXPECT_EQ(stats.imageLength, kEmbeddedImageLength);
  EXPECT_EQ(stats.rewinds, 0);
  EXPECT_EQ(stats.startApplicationCount, 1);

  // Bar and banner stay up until the result; the result replaces them.
  EXPECT_TRUE(world.Shows("ProgressBar1"));
  EXPECT_TRUE(world.Shows("Image15"));
  world.ExpectResult(true, world.driver.Elapsed());
  EXPECT_FALSE(world.driver.ControllerStatsOf().inBootloader);
}

INSTANTIATE_TEST_SUITE_P(BootloaderVersions, FullUpdate, ::testing::Values(35, 38, 1, 34));

// --- the handshake's failures -------------------------------------------------------------

struct HandshakeCase {
  std::string name;
  ControllerOptions controller;
  std::vector<int> positions;  // the whole run's, the final step of Button3Click included
  int syncs;                   // CmdSync packets written
  std::uint32_t lastCode;      // the last packet written
};

ControllerOptions WithFaults(std::vector<Fault> faults, std::uint8_t version = 35) {
  ControllerOptions options = Version(version);
  options.faults = std::move(faults);
  return options;
}

ControllerOptions WithDeviceId(std::uint32_t id) {
  ControllerOptions options;
  options.deviceId = id;
  return options;
}

class HandshakeFailure : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(HandshakeFailure, StopsTheBarWhereTheStepFailedAndShowsTheFailureScreen) {
  const HandshakeCase& c = GetParam();
  UpdateWorld world(c.controller);
  world.ClickUpdate();

  EXPECT_EQ(world.driver.ProgressPositions(), c.positions);
  const auto reports = world.ReportsOfRun();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(UpdateWorld::CountCode(reports, CmdSync), c.syncs);
  EXPECT_EQ(reports.back().Code(), c.lastCode);
  // A conversation that never got connected is not told to start anything.
  EXPECT_EQ(UpdateWorld::CountCode(reports, CmdStartApplication), 0);
  EXPECT_EQ(UpdateWorld::CountCode(reports, CmdWriteApplication), 0);
  EXPECT_FALSE(ProtocolState.Connected);
  EXPECT_EQ(DeviceHandle, win::INVALID_HANDLE_VALUE);
  EXPECT_FALSE(UpdateSucceeded);

  world.ExpectResult(false, world.driver.Elapsed());
  EXPECT_TRUE(world.driver.ControllerStatsOf().inBootloader);
}

const Fault FirstSyncMissing{FaultKind::MissingAnswer, {CmdSync, 1, 1}};

INSTANTIATE_TEST_SUITE_P(
    Steps, HandshakeFailure,
    ::testing::Values(
        HandshakeCase{"BothOpeningSyncsFail",
                      WithFaults({{FaultKind::MissingAnswer, {CmdSync, 1, 2}}}),
                      {1, 2, 3},
                      2,
                      CmdSync},
        HandshakeCase{"ConfirmingSyncFails",
                      WithFaults({{FaultKind::DamagedAnswer, {CmdSync, 2, 1}}}),
                      {1, 2, 3, 4},
                      2,
                      CmdSync},
        HandshakeCase{"VersionQueryTimesOut",
                      WithFaults({{FaultKind::MissingAnswer, {CmdQueryVersion, 1, 1}}}),
                      {1, 2, 3, 4, 5},
                      2,
                      CmdQueryVersion},
        HandshakeCase{"Version0", Version(0), {1, 2, 3, 4, 5}, 2, CmdQueryVersion},
        HandshakeCase{"Version39", Version(39), {1, 2, 3, 4, 5}, 2, CmdQueryVersion},
        HandshakeCase{"Version255", Version(255), {1, 2, 3, 4, 5}, 2, CmdQueryVersion},
        HandshakeCase{"DeviceId0", WithDeviceId(0), {1, 2, 3, 4, 5, 6}, 2, CmdQueryDeviceId},
        HandshakeCase{"ConfigQueryShort",
                      WithFaults({{FaultKind::ShortAnswer, {CmdQueryConfig, 1, 1}}}),
                      {1, 2, 3, 4, 5, 6, 7},
                      2,
                      CmdQueryConfig},
        HandshakeCase{"FlashSizeWriteFails",
                      WithFaults({{FaultKind::WriteFails, {CmdSetFlashSize, 1, 1}}}, 34),
                      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                      2,
                      CmdSetFlashSize},
        HandshakeCase{"FlashSizeAnswerMissing",
                      WithFaults({{FaultKind::MissingAnswer, {CmdSetFlashSize, 1, 1}}}, 34),
                      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                      2,
                      CmdSetFlashSize}),
    [](const auto& info) { return info.param.name; });

TEST(HandshakeRetry, AFirstSyncWithoutAnswerIsTriedOnceMoreAndTheRunGoesOn) {
  UpdateWorld world(WithFaults({FirstSyncMissing}));
  world.ClickUpdate();

  EXPECT_EQ(world.driver.ProgressPositions(), FullRunPositions(false, kEmbeddedImageLength));
  const auto codes = UpdateWorld::Codes(world.ReportsOfRun());
  ASSERT_GE(codes.size(), 4u);
  EXPECT_EQ(std::vector<std::uint32_t>(codes.begin(), codes.begin() + 4),
            (std::vector<std::uint32_t>{CmdSync, CmdSync, CmdSync, CmdQueryVersion}));
  EXPECT_TRUE(UpdateSucceeded);
  world.ExpectResult(true, world.driver.Elapsed());
}

// --- a failed image load ----------------------------------------------------------------------

TEST(ImageLoad, AFailedLoadWritesNothingAndEndsOnTheFailureScreen) {
  UpdateWorld world(Version(35));
  // A record checksum broken halfway through the image: the reader stops there with half an
  // image in the buffer, which must not reach the controller.
  TStrings* lines = Form1->Memo1->Lines();
  std::vector<std::string> text;
  for (int i = 0; i < lines->Count(); ++i) {
    text.push_back((*lines)[i]);
  }
  std::string& record = text[600];
  record.back() = record.back() == '0' ? '1' : '0';
  lines->Clear();
  for (auto& line : text) {
    lines->Add(line);
  }
  const auto flashBefore = world.driver.ControllerStatsOf().flash;

  world.ClickUpdate();

  EXPECT_EQ(world.driver.ProgressPositions(),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 11, 13, 14, 15}));
  const auto reports = world.ReportsOfRun();
  EXPECT_EQ(UpdateWorld::Codes(reports),
            (std::vector<std::uint32_t>{CmdSync, CmdSync, CmdQueryVersion, CmdQueryDeviceId,
                                        CmdQueryConfig}));
  const auto& stats = world.driver.ControllerStatsOf();
  EXPECT_EQ(stats.startApplicationCount, 0);
  EXPECT_EQ(stats.flash, flashBefore);
  EXPECT_FALSE(UpdateSucceeded);
  EXPECT_FALSE(ProtocolState.Connected);

  world.ExpectResult(false, world.driver.Elapsed());
  EXPECT_TRUE(world.driver.ControllerStatsOf().inBootloader);
}

// --- the result -----------------------------------------------------------------------------

TEST(Result, AWrongDeviceChecksumFailsAlthoughTheControllerComesBack) {
  UpdateWorld world(Version(35));
  // One data byte changed, its record checksum mended: the image loads and is written, but it
  // is not the image the expected checksum belongs to.
  TStrings* lines = Form1->Memo1->Lines();
  std::vector<std::string> text;
  for (int i = 0; i < lines->Count(); ++i) {
    text.push_back((*lines)[i]);
  }
  auto data = RecordData(text[100]);
  data[3] = static_cast<std::uint8_t>(data[3] + 1);
  const auto address = static_cast<std::uint16_t>(std::stoul(text[100].substr(3, 4), nullptr, 16));
  text[100] = DataRecord(address, data);
  lines->Clear();
  for (auto& line : text) {
    lines->Add(line);
  }

  world.ClickUpdate();

  EXPECT_EQ(world.driver.ProgressPositions(), FullRunPositions(false, kEmbeddedImageLength));
  EXPECT_FALSE(UpdateSucceeded);
  EXPECT_EQ(world.driver.ControllerStatsOf().startApplicationCount, 1);
  world.ExpectResult(false, world.driver.Elapsed());
  EXPECT_FALSE(world.driver.ControllerStatsOf().inBootloader);
}

struct AfterRunCase {
  std::string name;
  bool bootloaderStays;
  bool comesBack;
  bool readyScreenAfterwards;  // else the no-device screen, 4000 ms after the result
};

class ResultAfterGoodRun : public ::testing::TestWithParam<AfterRunCase> {};

TEST_P(ResultAfterGoodRun, FailsUnlessTheControllerReturnsInNormalMode) {
  const AfterRunCase& c = GetParam();
  ControllerOptions options;
  options.bootloaderStaysAfterStart = c.bootloaderStays;
  options.comesBackAfterStart = c.comesBack;
  UpdateWorld world(options);
  world.ClickUpdate();
  ASSERT_TRUE(UpdateSucceeded);

  world.ExpectResult(false, world.driver.Elapsed());
  if (c.bootloaderStays) {
    // The result's probe keeps the bootloader's handle for the idle screen to follow.
    EXPECT_NE(DeviceHandle, nullptr);
    EXPECT_NE(DeviceHandle, win::INVALID_HANDLE_VALUE);
  }
  world.driver.RunFor(4500);
  EXPECT_FALSE(world.Shows("Image17"));
  EXPECT_EQ(world.Shows("Image14"), c.readyScreenAfterwards);
  EXPECT_EQ(world.Shows("Button3"), c.readyScreenAfterwards);
}

INSTANTIATE_TEST_SUITE_P(Devices, ResultAfterGoodRun,
                         ::testing::Values(AfterRunCase{"BootloaderStillPresent", true, true, true},
                                           AfterRunCase{"NoControllerAfterwards", false, false,
                                                        false}),
                         [](const auto& info) { return info.param.name; });

TEST(Result, FollowsFiveSecondsAfterTheRunAndStaysFourSecondsWhateverIsPlugged) {
  UpdateWorld world(Version(35));
  world.driver.PlugHid("stick", {});
  world.driver.RunFor(100);
  world.ClickUpdate();
  const std::uint32_t runEnd = world.driver.Elapsed();
  const auto reports = world.ReportsOfRun();
  ASSERT_EQ(reports.back().Code(), CmdStartApplication);
  EXPECT_EQ(reports.back().time, runEnd);

  // The controller leaves its bootloader and comes back meanwhile; a stick goes and comes too.
  world.driver.RunFor(1000);
  world.driver.Unplug("stick");
  world.driver.RunFor(1000);
  world.driver.PlugHid("stick", {});
  world.driver.RunFor(9000 + 500 - 2000);

  const auto seen = world.VisibleSinceClick();
  std::size_t result = 0;
  while (result < seen.size() && !seen[result].Has("Image16")) {
    ++result;
  }
  ASSERT_LT(result, seen.size());
  EXPECT_EQ(seen[result].time, runEnd + 5000);
  EXPECT_TRUE(UpdateWorld::IsSuccessScreen(seen[result]));
  // Until then only the updating animation moved: banner and bar stayed, no idle screen came.
  for (std::size_t i = 0; i < result; ++i) {
    if (seen[i].time >= runEnd) {
      EXPECT_TRUE(seen[i].Has("Image15")) << "at " << seen[i].time;
      EXPECT_TRUE(seen[i].Has("ProgressBar1")) << "at " << seen[i].time;
      EXPECT_FALSE(seen[i].Has("Button3")) << "at " << seen[i].time;
    }
  }
  // The result stays while the thread sleeps; the controller screen follows right after.
  ASSERT_LT(result + 1, seen.size());
  EXPECT_EQ(seen[result + 1].time, runEnd + 9000);
  EXPECT_TRUE(seen[result + 1].Has("Image18"));
  EXPECT_FALSE(seen[result + 1].Has("Image16"));
}

// --- clicks that start no run ----------------------------------------------------------------

TEST(NoBootloader, AClickWithoutTheBootloaderWritesNothingAndFailsFiveSecondsLater) {
  UpdateWorld world({}, /*plugController=*/false);
  world.ClickUpdate();
  const std::uint32_t clickEnd = world.driver.Elapsed();

  EXPECT_TRUE(world.driver.ProgressPositions().empty());
  EXPECT_TRUE(world.Reports("pad").empty());
  EXPECT_TRUE(world.Shows("Image15"));
  EXPECT_FALSE(world.Shows("ProgressBar1"));
  EXPECT_TRUE(ResultPending);
  EXPECT_FALSE(UpdateSucceeded);
  EXPECT_EQ(DeviceHandle, win::INVALID_HANDLE_VALUE);
  world.ExpectResult(false, clickEnd);
}

// The ready screen shows, but the bootloader's handle cannot be had at the click: the button
// stays usable while the result is pending.
void ClickAsTheBootloaderGoes(UpdateWorld& world) {
  world.MarkRunStart();
  Application->PostClick(*Form1->Button3);
  world.driver.Unplug("pad");
  world.driver.RunFor(0);
}

TEST(NoBootloader, TheButtonStaysUsableOverTheReadyPicture) {
  UpdateWorld world(Version(35));
  ClickAsTheBootloaderGoes(world);

  EXPECT_TRUE(ResultPending);
  EXPECT_TRUE(world.Reports("pad").empty());
  EXPECT_TRUE(world.Shows("Image6"));
  EXPECT_TRUE(world.Shows("Image15"));
  EXPECT_TRUE(world.Shows("Button3"));
  const auto enabled = world.driver.Enabled();
  EXPECT_NE(std::find(enabled.begin(), enabled.end(), "Button3"), enabled.end());
}

TEST(SecondClick, AClickWhileAResultIsPendingStartsNoRun) {
  UpdateWorld world(Version(35));
  ClickAsTheBootloaderGoes(world);
  ASSERT_TRUE(ResultPending);
  const std::uint32_t firstClick = world.RunStart();

  world.driver.PlugController(Version(35));
  world.driver.RunFor(1000);
  world.driver.Click("Button3");

  EXPECT_TRUE(world.Reports("pad").empty());
  EXPECT_TRUE(world.driver.ProgressPositions().empty());
  EXPECT_TRUE(ResultPending);
  EXPECT_EQ(DeviceHandle, win::INVALID_HANDLE_VALUE);

  // The first click's result comes on time, then the ready screen for the bootloader now
  // attached, where a click runs as usual.
  world.ExpectResult(false, firstClick);
  world.driver.RunFor(4500);
  ASSERT_TRUE(world.Shows("Image14"));
  world.ClickUpdate();
  EXPECT_TRUE(UpdateSucceeded);
  EXPECT_EQ(world.driver.ProgressPositions().back(), 396);
}

// Clicks "Update" once, at the repaint that first shows the failure screen: the click waits
// through the result's pause and comes before the idle screen's timer.
class ClickOnFailureScreen : public ApplicationObserver {
 public:
  ClickOnFailureScreen() { Application->AddObserver(this); }
  ~ClickOnFailureScreen() override {
    if (Application != nullptr) {
      Application->RemoveObserver(this);
    }
  }
  void OnRepaintMoment(TForm& /*form*/) override {
    if (!posted && Form1->Image17->Visible()) {
      posted = true;
      Application->PostClick(*Form1->Button3);
    }
  }
  bool posted = false;
};

TEST(SecondClick, AClickQueuedWhileTheResultShowsStartsNoRun) {
  UpdateWorld world(Version(35));
  ClickAsTheBootloaderGoes(world);
  world.driver.PlugController(Version(35));
  ClickOnFailureScreen click;

  world.driver.RunFor(5000 + 4000 + 500);

  ASSERT_TRUE(click.posted);
  EXPECT_TRUE(world.Reports("pad").empty());
  EXPECT_TRUE(world.driver.ProgressPositions().empty());
  // The idle screen came as usual, with the bootloader's handle from its own probe.
  EXPECT_TRUE(world.Shows("Image14"));
  EXPECT_TRUE(world.Shows("Button3"));
  EXPECT_NE(DeviceHandle, nullptr);
  EXPECT_NE(DeviceHandle, win::INVALID_HANDLE_VALUE);
}

TEST(SecondClick, AClickAfterAFinishedRunChangesNothingUntilTheResult) {
  UpdateWorld world(Version(35));
  world.ClickUpdate();
  const std::uint32_t runEnd = world.driver.Elapsed();
  const auto reportsAfterRun = world.Reports("pad").size();
  const auto positionsAfterRun = world.driver.ProgressPositions();
  world.driver.RunFor(1000);

  world.driver.Click("Button3");
  EXPECT_EQ(world.Reports("pad").size(), reportsAfterRun);
  EXPECT_EQ(world.driver.ProgressPositions(), positionsAfterRun);
  EXPECT_TRUE(world.Shows("ProgressBar1"));
  world.ExpectResult(true, runEnd);
}

// --- notifications and the close during a run --------------------------------------------------

TEST(DuringARun, ARemovalOfAnotherDeviceLeavesTheRunAlone) {
  UpdateWorld world(Version(35));
  world.driver.PlugHid("stick", {});
  world.driver.RunFor(100);
  ASSERT_TRUE(world.Shows("Button3"));
  AtProgress unplug(100, [&] { world.driver.Unplug("stick"); });

  world.ClickUpdate();

  ASSERT_TRUE(unplug.Done());
  EXPECT_EQ(world.driver.ProgressPositions(), FullRunPositions(false, kEmbeddedImageLength));
  EXPECT_TRUE(UpdateSucceeded);
  EXPECT_EQ(world.driver.ControllerStatsOf().rewinds, 0);
  // No idle screen came up in the middle of the run.
  for (const auto& seen : world.VisibleSinceClick()) {
    EXPECT_FALSE(seen.Has("Button3")) << "at " << seen.time;
    EXPECT_FALSE(seen.Has("Image14")) << "at " << seen.time;
  }
  world.ExpectResult(true, world.driver.Elapsed());
}

TEST(DuringARun, TheControllerPulledOutEndsTheRunAtItsNextExchange) {
  UpdateWorld world(Version(35));
  AtProgress unplug(100, [&] { world.driver.Unplug("pad"); });

  world.ClickUpdate();

  ASSERT_TRUE(unplug.Done());
  const auto positions = world.driver.ProgressPositions();
  ASSERT_GE(positions.size(), 2u);
  EXPECT_EQ(positions[positions.size() - 2], 100);
  EXPECT_EQ(positions.back(), 101);
  EXPECT_FALSE(UpdateSucceeded);
  for (const auto& seen : world.VisibleSinceClick()) {
    EXPECT_FALSE(seen.Has("Button3")) << "at " << seen.time;
  }
  world.ExpectResult(false, world.driver.Elapsed());
  world.driver.RunFor(4500);
  EXPECT_FALSE(world.Shows("Button3"));
  EXPECT_FALSE(world.Shows("Image17"));
}

TEST(DuringARun, ACloseHandsTheDeviceBackAndTheRunEndsAtItsNextExchange) {
  UpdateWorld world(Version(35));
  AtProgress close(100, [] { Application->Post(Form1->Handle(), kWmClose, 0, 0); });

  world.ClickUpdate();

  ASSERT_TRUE(close.Done());
  EXPECT_TRUE(Application->Terminated());
  const auto reports = world.ReportsOfRun();
  // The chunk sent with position 100 was answered; the close came at the pump after it, and
  // the start command is the last thing the controller got.
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().Code(), CmdStartApplication);
  EXPECT_EQ(UpdateWorld::CountCode(reports, CmdStartApplication), 1);
  EXPECT_EQ(UpdateWorld::CountCode(reports, CmdContinuation), 100 - 18);
  EXPECT_EQ(world.driver.ProgressPositions().back(), 102);
  EXPECT_FALSE(UpdateSucceeded);
  EXPECT_FALSE(ProtocolState.Connected);
  EXPECT_FALSE(UpdateRunInProgress);
  EXPECT_EQ(world.driver.ControllerStatsOf().startApplicationCount, 1);
}

TEST(DuringARun, TheMessageLoopEndsAfterACloseInTheMiddleOfARun) {
  UpdateWorld world(Version(35));
  AtProgress close(200, [] { Application->Post(Form1->Handle(), kWmClose, 0, 0); });
  Application->PostClick(*Form1->Button3);

  // As the program runs it: the loop handles the click, the run inside it handles the close,
  // and the loop returns once the run has ended.
  Application->Run();

  EXPECT_TRUE(close.Done());
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(world.driver.ProgressPositions().back(), 202);
  EXPECT_EQ(world.driver.ControllerStatsOf().startApplicationCount, 1);
}

}  // namespace
}  // namespace update_test
