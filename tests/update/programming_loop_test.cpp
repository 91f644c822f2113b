// The programming loop against the emulated controller: damaged answers and rewinds, the rewind
// cap, failures that end the loop, and images of the sizes where the packets change shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "app/window_state.h"
#include "device/device_handle.h"
#include "image/expected_checksum.h"
#include "image/image_loading.h"
#include "protocol/command_exchange.h"
#include "protocol/packets.h"
#include "tests/update/update_world.h"
#include "update/handshake.h"
#include "update/programming_loop.h"

namespace update_test {
namespace {

using ::update_test::PrintTo;

using sim::ControllerOptions;
using sim::Fault;
using sim::FaultKind;

// The image has 21140 bytes and the opening packet takes 48 of them. The other 21092 fill 376
// continuations of 56 bytes and leave 36 for the 377th.
constexpr int kEmbeddedChunks = 377;

// A fault names a command, which packet of that command it first hits, counted from 1, and how
// many in a row it hits. {CmdContinuation, 50, 9} therefore spoils the answers to the 50th through
// the 58th continuation sent, repeats included. Version 35 is the lowest for which these tests
// expect no separate checksum query.
ControllerOptions WithFaults(std::vector<Fault> faults, std::uint8_t version = 35) {
  ControllerOptions options;
  options.bootloaderVersion = version;
  options.faults = std::move(faults);
  return options;
}

// --- damaged answers are rewound, and the bar does not show it ---------------------------------

struct RewindCase {
  std::string name;
  FaultKind kind;
  int chunk;  // 1-based, the continuation packet whose first answer is damaged
};

class Rewind : public ::testing::TestWithParam<RewindCase> {};

TEST_P(Rewind, SendsTheChunkAgainAndTheRunEndsAsWithoutIt) {
  const RewindCase& c = GetParam();
  UpdateWorld world(WithFaults({{c.kind, {CmdContinuation, c.chunk, 1}}}));
  world.ClickUpdate();

  // Positions: the chunk's step is taken back by the rewind and set again by the repeat.
  std::vector<int> expected = FullRunPositions(false, kEmbeddedImageLength);
  const auto at = std::find(expected.begin(), expected.end(), 18 + c.chunk);
  ASSERT_NE(at, expected.end());
  // The bar stands at 18 after the opening packet, so chunk 200 sets 218. The insert turns 218,
  // 219 into 218, 217, 218, 219. It needs a real element to insert behind, hence the assertion
  // before it.
  expected.insert(at + 1, {18 + c.chunk - 1, 18 + c.chunk});
  EXPECT_EQ(world.driver.ProgressPositions(), expected);
  EXPECT_EQ(world.driver.ProgressPositions().back(), 396);

  const auto reports = world.ReportsOfRun();
  const auto codes = UpdateWorld::Codes(reports);
  ASSERT_EQ(UpdateWorld::CountCode(reports, CmdRewind), 1);
  // Position of the run's one rewind. The two assertions after it keep its neighbours, the failed
  // packet before and the repeat behind, inside the list.
  const auto rewind =
      static_cast<std::size_t>(std::find(codes.begin(), codes.end(), CmdRewind) - codes.begin());
  ASSERT_GE(rewind, 1u);
  ASSERT_LT(rewind + 1, reports.size());
  const OutReport& failed = reports[rewind - 1];
  const OutReport& rewound = reports[rewind];
  const OutReport& repeated = reports[rewind + 1];
  EXPECT_EQ(failed.Code(), CmdContinuation);
  // The damaged answer still used up its number; the rewind carries the failed payload whole.
  EXPECT_EQ(rewound.Number(), failed.Number() + 2);
  EXPECT_EQ(rewound.Range(9, 65), failed.Range(9, 65));
  EXPECT_EQ(repeated.Code(), CmdContinuation);
  // An exchange uses two numbers, one for the packet and one for its answer: a failed packet
  // numbered 5 is followed by rewind 7 and repeat 9.
  EXPECT_EQ(repeated.Number(), rewound.Number() + 2);
  EXPECT_EQ(repeated.Range(9, 65), failed.Range(9, 65));
  // The repeat goes out as an ordinary continuation, so the total is one above the chunk count;
  // the rewind has its own code and is not in it.
  EXPECT_EQ(UpdateWorld::CountCode(reports, CmdContinuation), kEmbeddedChunks + 1);

  EXPECT_TRUE(UpdateSucceeded);
  const auto& stats = world.driver.ControllerStatsOf();
  EXPECT_EQ(stats.rewinds, 1);
  // The flash must equal the buffer byte for byte: a repeated chunk stored behind the failed one,
  // instead of in its place, would shift everything after it.
  EXPECT_EQ(stats.flash,
            std::vector<std::uint8_t>(ImageBuffer, ImageBuffer + kEmbeddedImageLength));
  world.ExpectResult(true, world.driver.Elapsed());
}

// Both a damaged and a short answer must lead to a rewind. The last chunk is tried as well because
// it carries only 36 new bytes and its repeat is directly followed by the final step to 396.
INSTANTIATE_TEST_SUITE_P(
    Answers, Rewind,
    ::testing::Values(RewindCase{"DamagedFirstChunk", FaultKind::DamagedAnswer, 1},
                      RewindCase{"ShortFirstChunk", FaultKind::ShortAnswer, 1},
                      RewindCase{"DamagedMiddleChunk", FaultKind::DamagedAnswer, 200},
                      RewindCase{"ShortLastChunk", FaultKind::ShortAnswer, kEmbeddedChunks},
                      RewindCase{"DamagedLastChunk", FaultKind::DamagedAnswer, kEmbeddedChunks}),
    [](const auto& info) { return info.param.name; });

// A rewind carries the whole payload area of the failed packet, including the part a short chunk
// did not fill. That part is not cleared between continuations, so it still holds bytes of the
// previous chunk.
TEST(RewindPayload, AShortLastChunkIsRewoundWithWhatThePacketBeforeHeldBehindIt) {
  UpdateWorld world(
      WithFaults({{FaultKind::DamagedAnswer, {CmdContinuation, kEmbeddedChunks, 1}}}));
  world.ClickUpdate();
  const auto reports = world.ReportsOfRun();
  const auto codes = UpdateWorld::Codes(reports);
  const auto rewind =
      static_cast<std::size_t>(std::find(codes.begin(), codes.end(), CmdRewind) - codes.begin());
  // The packet just before the rewind is the damaged last chunk; the one two before it is chunk
  // 376, whose tail is compared below. Two predecessors must therefore exist.
  ASSERT_GE(rewind, 2u);
  ASSERT_LT(rewind, reports.size());
  // 36 bytes of the image's end, then bytes 45-64 of the chunk before.
  const std::uint32_t lastChunkAt = kEmbeddedImageLength - 36;
  // Chunk 377 starts at image offset 21104, which is 48 + 376 * 56. Its 36 bytes fill report bytes
  // 9 to 44, so the leftover begins at 45.
  EXPECT_EQ(reports[rewind].Range(9, 45),
            std::vector<std::uint8_t>(ImageBuffer + lastChunkAt, ImageBuffer + lastChunkAt + 36));
  EXPECT_EQ(reports[rewind].Range(45, 65), reports[rewind - 2].Range(45, 65));
}

// --- the rewind cap ----------------------------------------------------------------------------

struct CapCase {
  std::string name;
  // Counts the first sending too: with 8, the first answer and those of seven repeats are damaged
  // and the eighth repeat gets through.
  int damagedAnswersInARow;
  bool succeeds;
};

class RewindCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(RewindCap, AChunkIsRewoundAtMostEightTimes) {
  const CapCase& c = GetParam();
  constexpr int chunk = 50;
  UpdateWorld world(
      WithFaults({{FaultKind::DamagedAnswer, {CmdContinuation, chunk, c.damagedAnswersInARow}}}));
  world.ClickUpdate();

  const auto reports = world.ReportsOfRun();
  // Every damaged answer up to the eighth costs one rewind; a ninth costs none, so 8 and 9 damaged
  // answers both give 8 rewinds.
  const int rewinds = std::min(c.damagedAnswersInARow, 8);
  EXPECT_EQ(UpdateWorld::CountCode(reports, CmdRewind), rewinds);
  EXPECT_EQ(world.driver.ControllerStatsOf().rewinds, rewinds);
  EXPECT_EQ(UpdateSucceeded, c.succeeds);
  const auto positions = world.driver.ProgressPositions();
  if (c.succeeds) {
    EXPECT_EQ(positions.back(), 396);
    EXPECT_EQ(UpdateWorld::CountCode(reports, CmdContinuation), kEmbeddedChunks + rewinds);
  } else {
    // The ninth damaged answer ends the loop: no rewind after it, the device is handed back.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[reports.size() - 2].Code(), CmdContinuation);
    EXPECT_EQ(reports.back().Code(), CmdStartApplication);
    // Chunks 1 to 49 go out once and chunk 50 nine times, 58 continuations in all, which is 50 +
    // 8. Nothing after chunk 50 may be sent.
    EXPECT_EQ(UpdateWorld::CountCode(reports, CmdContinuation), chunk + rewinds);
    ASSERT_GE(positions.size(), 2u);
    // The last repeat had set the bar to 68 again, and the final step, taken after a failure too,
    // moves it to 69.
    EXPECT_EQ(positions[positions.size() - 2], 18 + chunk);
    EXPECT_EQ(positions.back(), 18 + chunk + 1);
  }
  world.ExpectResult(c.succeeds, world.driver.Elapsed());
}

INSTANTIATE_TEST_SUITE_P(Limits, RewindCap,
                         ::testing::Values(CapCase{"EightDamagedAnswers", 8, true},
                                           CapCase{"NineDamagedAnswers", 9, false}),
                         [](const auto& info) { return info.param.name; });

// The second fault starts at 19 because repeats count as continuations. Chunk 10 is sent as the
// 10th to the 18th, with the first eight answers damaged, so the 19th is the first sending of
// chunk 11. A counter kept for the whole run would stop at the ninth rewind instead of reaching
// 16.
TEST(RewindCapPerChunk, CountsEachChunkOnItsOwn) {
  // Eight rewinds for one chunk and eight for the next: neither reaches the cap.
  UpdateWorld world(WithFaults({{FaultKind::DamagedAnswer, {CmdContinuation, 10, 8}},
                                {FaultKind::ShortAnswer, {CmdContinuation, 19, 8}}}));
  world.ClickUpdate();
  EXPECT_TRUE(UpdateSucceeded);
  EXPECT_EQ(world.driver.ControllerStatsOf().rewinds, 16);
  EXPECT_EQ(world.driver.ProgressPositions().back(), 396);
}

// --- failures that end the loop ---------------------------------------------------------------

struct LoopFailureCase {
  std::string name;
  ControllerOptions controller;
  // Only the tail is listed. The last entry is the step added after the loop has given up, so the
  // one before it shows where the failure struck.
  std::vector<int> lastPositions;        // the run's last positions, the final step included
  std::vector<std::uint32_t> lastCodes;  // the run's last packets, the start command included
};

class LoopFailure : public ::testing::TestWithParam<LoopFailureCase> {};

TEST_P(LoopFailure, EndsTheRunWithoutRewindAndHandsTheDeviceBack) {
  const LoopFailureCase& c = GetParam();
  UpdateWorld world(c.controller);
  world.ClickUpdate();

  const auto positions = world.driver.ProgressPositions();
  ASSERT_GE(positions.size(), c.lastPositions.size());
  // Compares as many entries from the end as the case lists; the assertion above keeps the start
  // of that range inside the vector.
  EXPECT_EQ(std::vector<int>(positions.end() - c.lastPositions.size(), positions.end()),
            c.lastPositions);
  const auto codes = UpdateWorld::Codes(world.ReportsOfRun());
  ASSERT_GE(codes.size(), c.lastCodes.size());
  EXPECT_EQ(std::vector<std::uint32_t>(codes.end() - c.lastCodes.size(), codes.end()), c.lastCodes);
  // The tail check cannot see a rewind sent earlier. Equal counts over the whole run mean that no
  // rewind went out beyond those the case lists.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), CmdRewind),
            std::count(c.lastCodes.begin(), c.lastCodes.end(), CmdRewind));
  EXPECT_FALSE(UpdateSucceeded);
  // The handshake had connected, so the device is told to start whatever it now holds.
  EXPECT_EQ(world.driver.ControllerStatsOf().startApplicationCount, 1);
  world.ExpectResult(false, world.driver.Elapsed());
}

// The loop's own sync is the third of the run, since the handshake sends two. It sets 16, the
// opening packet 17, and its answer 18; a failure adds one final step, so a failed opening write
// ends at 18 and a bad opening answer at 19. Chunk 10 stands at 28 and ends at 29. A bad answer to
// a rewind ends there too: the bar is not taken back to 27 first, and the rewind is not itself
// rewound. The checksum query needs version 34, because 35 does not get one.
INSTANTIATE_TEST_SUITE_P(
    Steps, LoopFailure,
    ::testing::Values(
        LoopFailureCase{"OpeningSyncTimesOut",
                        WithFaults({{FaultKind::MissingAnswer, {CmdSync, 3, 1}}}),
                        {14, 15, 16, 17},
                        {CmdQueryConfig, CmdSync, CmdStartApplication}},
        LoopFailureCase{"OpeningWriteFails",
                        WithFaults({{FaultKind::WriteFails, {CmdWriteApplication, 1, 1}}}),
                        {15, 16, 17, 18},
                        {CmdSync, CmdWriteApplication, CmdStartApplication}},
        LoopFailureCase{"OpeningAnswerDamaged",
                        WithFaults({{FaultKind::DamagedAnswer, {CmdWriteApplication, 1, 1}}}),
                        {16, 17, 18, 19},
                        {CmdSync, CmdWriteApplication, CmdStartApplication}},
        LoopFailureCase{"OpeningAnswerTimesOut",
                        WithFaults({{FaultKind::MissingAnswer, {CmdWriteApplication, 1, 1}}}),
                        {16, 17, 18, 19},
                        {CmdSync, CmdWriteApplication, CmdStartApplication}},
        LoopFailureCase{"ContinuationTimesOut",
                        WithFaults({{FaultKind::MissingAnswer, {CmdContinuation, 10, 1}}}),
                        {27, 28, 29},
                        {CmdContinuation, CmdContinuation, CmdStartApplication}},
        LoopFailureCase{"ContinuationWriteFails",
                        WithFaults({{FaultKind::WriteFails, {CmdContinuation, 10, 1}}}),
                        {27, 28, 29},
                        {CmdContinuation, CmdContinuation, CmdStartApplication}},
        LoopFailureCase{"RewindAnswerTimesOut",
                        WithFaults({{FaultKind::DamagedAnswer, {CmdContinuation, 10, 1}},
                                    {FaultKind::MissingAnswer, {CmdRewind, 1, 1}}}),
                        {27, 28, 29},
                        {CmdContinuation, CmdRewind, CmdStartApplication}},
        LoopFailureCase{"RewindAnswerDamaged",
                        WithFaults({{FaultKind::ShortAnswer, {CmdContinuation, 10, 1}},
                                    {FaultKind::DamagedAnswer, {CmdRewind, 1, 1}}}),
                        {27, 28, 29},
                        {CmdContinuation, CmdRewind, CmdStartApplication}},
        LoopFailureCase{"ChecksumQueryTimesOut",
                        WithFaults({{FaultKind::MissingAnswer, {CmdQueryChecksum, 1, 1}}}, 34),
                        {394, 395, 396},
                        {CmdContinuation, CmdQueryChecksum, CmdStartApplication}}),
    [](const auto& info) { return info.param.name; });

TEST(ProgrammingTimeOut, AContinuationTimeOutWaitsTheWholeProgrammingLimit) {
  UpdateWorld world(WithFaults({{FaultKind::MissingAnswer, {CmdContinuation, 10, 1}}}));
  world.ClickUpdate();
  const auto reports = world.ReportsOfRun();
  ASSERT_GE(reports.size(), 2u);
  const OutReport& unanswered = reports[reports.size() - 2];
  // The last report is the start command, sent once the loop has given up, so the gap to the
  // unanswered packet is the time spent waiting. The upper bound leaves 100 ms, which rules out a
  // second full wait as long as the limit itself is not shorter than that.
  const std::uint32_t waited = reports.back().time - unanswered.time;
  EXPECT_GT(waited, ProgrammingLimitMs);
  EXPECT_LT(waited, ProgrammingLimitMs + 100);
}

// --- image sizes, packet for packet -----------------------------------------------------------

struct SizeCase {
  std::string name;
  std::uint32_t start;
  std::uint32_t length;
  std::uint8_t version;
  // Where this is false, the test works out from the bytes' sum whether the run should succeed.
  bool matchExpectedChecksum;  // shape the bytes so that their sum is ExpectedDeviceChecksum
};

// Image bytes that vary from byte to byte, optionally with a sum equal to the expected checksum.
std::vector<std::uint8_t> MakeImage(std::uint32_t length, bool matchExpected) {
  std::vector<std::uint8_t> image(length);
  for (std::uint32_t i = 0; i < length; ++i) {
    // The step of 7 is odd, so the values run 3, 10, 17 and so on and repeat only after 256 bytes.
    // A chunk taken from a slightly wrong offset therefore shows up in the comparison.
    image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  if (matchExpected) {
    std::uint32_t sum = std::accumulate(image.begin(), image.end(), 0u);
    // Move the sum to the expected value modulo 65536 by bending bytes from the end.
    std::uint32_t need = (ExpectedDeviceChecksum - sum) & 0xFFFF;
    // Bytes are only raised, each to 255 at most, from the last one towards the first. The image
    // must have enough room: 48 bytes can add up to no more than 12240, while up to 65535 may be
    // needed. If the room runs out, the sum silently stays short. Testing i before the decrement
    // lets the unsigned index reach 0 without another pass.
    for (std::uint32_t i = length; i-- > 0 && need > 0;) {
      const std::uint32_t room = 255u - image[i];
      const std::uint32_t add = std::min(room, need);
      image[i] = static_cast<std::uint8_t>(image[i] + add);
      need -= add;
    }
  }
  return image;
}

class ImageSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ImageSize, EveryPacketCarriesWhatTheLoopPromises) {
  const SizeCase& c = GetParam();
  UpdateWorld world(WithFaults({}, c.version));
  ASSERT_NE(DeviceHandle, nullptr);  // the ready screen's handle
  // ConnectDevice and ProgramImage are called here without the button's click handler, so the test
  // sets the packet number and the current command itself before each of them.
  ProtocolState.PacketNumber = 1;
  ProtocolState.CurrentCommand = CmdQueryVersion;
  ASSERT_TRUE(ConnectDevice());

  const auto image = MakeImage(c.length, c.matchExpectedChecksum);
  // Zeros behind the image make a packet visible that takes bytes from beyond the given length.
  // The image replaces the buffer only after the handshake and just before programming.
  std::memset(ImageBuffer, 0, ImageCapacity);
  std::copy(image.begin(), image.end(), ImageBuffer);
  ImageDescriptor.StartAddress = c.start;
  ImageDescriptor.Length = c.length;
  // Restarting at 1 fixes the numbers checked below: 1 for the sync, 3 for the opening packet,
  // then 5, 7 and so on for the continuations.
  ProtocolState.PacketNumber = 1;
  ProtocolState.CurrentCommand = CmdWriteApplication;
  // Leaves the handshake's packets out of the reports examined below. The positions are cut
  // separately, by the count taken on the next line.
  world.MarkRunStart();
  const std::size_t positionsBefore = world.driver.ProgressPositions().size();

  const bool result = ProgramImage();

  const std::uint32_t sum = std::accumulate(image.begin(), image.end(), 0u) & 0xFFFF;
  EXPECT_EQ(result, sum == ExpectedDeviceChecksum);
  // Guards the image builder: had the shaping fallen short, both sides of the comparison above
  // could be false and still agree.
  if (c.matchExpectedChecksum) {
    EXPECT_TRUE(result);
  }

  // Each packet rebuilt independently: the opening one on a cleared report, every continuation
  // over the one before.
  const auto reports = world.ReportsOfRun();
  const std::uint32_t chunks = ChunksAfterOpening(c.length);
  const bool older = c.version < 35;
  // Sync and opening packet, the continuations, and for an older bootloader the checksum query: 49
  // bytes at version 34 make 2 + 1 + 1 = 4. There is no start command, because ProgramImage does
  // not end the conversation.
  ASSERT_EQ(reports.size(), 2 + chunks + (older ? 1 : 0));
  EXPECT_EQ(reports[0].Code(), CmdSync);
  EXPECT_EQ(reports[0].Number(), 1u);

  // One array serves for all packets and is never cleared between them, as the loop's own report
  // is not. With 49 bytes the continuation has one new byte at 9; bytes 10 to 64 still hold the
  // opening packet's fields and data.
  std::array<std::uint8_t, 65> expected{};
  auto put32 = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      expected[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
  };
  put32(1, CmdWriteApplication);
  put32(5, 3);
  put32(9, c.start);
  put32(13, c.length);
  // The start address and length take bytes 9 to 16, which leaves 65 - 17 = 48 for data; a
  // continuation has no such fields and holds 65 - 9 = 56.
  const std::uint32_t opening = std::min<std::uint32_t>(c.length, 48);
  std::copy(image.begin(), image.begin() + opening, expected.begin() + 17);
  EXPECT_EQ(reports[1].bytes, std::vector<std::uint8_t>(expected.begin(), expected.end()))
      << "opening packet";
  std::uint32_t sent = opening;
  for (std::uint32_t k = 0; k < chunks; ++k) {
    const std::uint32_t chunk = std::min<std::uint32_t>(c.length - sent, 56);
    put32(1, CmdContinuation);
    put32(5, 5 + 2 * k);
    std::copy(image.begin() + sent, image.begin() + sent + chunk, expected.begin() + 9);
    sent += chunk;
    // Stops at the first difference, since a wrong packet would usually make those built over it
    // differ as well.
    ASSERT_EQ(reports[2 + k].bytes, std::vector<std::uint8_t>(expected.begin(), expected.end()))
        << "continuation " << k + 1;
  }
  if (older) {
    const OutReport& query = reports.back();
    EXPECT_EQ(query.Code(), CmdQueryChecksum);
    EXPECT_EQ(query.U32(9), c.start);
    EXPECT_EQ(query.U32(13), c.length);
    // Unlike a continuation, the query goes out on a cleared report: nothing of the last chunk may
    // remain behind its two fields.
    EXPECT_EQ(query.Range(17, 65), std::vector<std::uint8_t>(48, 0));
  }

  // Positions: 16, 17, 18, then one a chunk up to the cap.
  const auto& all = world.driver.ProgressPositions();
  std::vector<int> positions(all.begin() + positionsBefore, all.end());
  std::vector<int> expectedPositions = {16, 17, 18};
  for (std::uint32_t k = 1; k <= chunks; ++k) {
    // A chunk beyond the cap still records a position: 522 chunks give 539 twice, at the 521st and
    // at the 522nd.
    expectedPositions.push_back(static_cast<int>(std::min<std::uint32_t>(18 + k, 539)));
  }
  EXPECT_EQ(positions, expectedPositions);

  const auto& stats = world.driver.ControllerStatsOf();
  EXPECT_EQ(stats.imageStart, c.start);
  EXPECT_EQ(stats.imageLength, c.length);
  // Must hold before the comparison, which reads the flash from the start address on, for example
  // from 0x100 in the older one-byte case.
  ASSERT_GE(stats.flash.size(), c.start + c.length);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), stats.flash.begin() + c.start));
  // The loop leaves the conversation open for the caller to end.
  EXPECT_TRUE(ProtocolState.Connected);
}

// The lengths sit on the edges: 48 bytes need no continuation and 49 need one. 521 chunks bring
// the bar exactly to 539 (18 + 521), and 522 would pass it. Taking 5 off the last length leaves 51
// bytes for the final chunk, so the older bootloader also gets a partly filled packet just before
// its checksum query.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ImageSize,
    ::testing::Values(SizeCase{"Empty", 0, 0, 35, false},
                      SizeCase{"OneOpeningPacketShort", 0, 30, 35, false},
                      SizeCase{"OneOpeningPacketFull", 0, 48, 35, false},
                      SizeCase{"OneByteContinuation", 0, 49, 35, false},
                      SizeCase{"OneByteContinuationOlder", 0x100, 49, 34, false},
                      SizeCase{"BarReachesTheCap", 0, 48 + 56 * 521, 35, true},
                      SizeCase{"BarStaysAtTheCap", 0, 48 + 56 * 522, 35, true},
                      SizeCase{"BarStaysAtTheCapOlder", 0, 48 + 56 * 522 - 5, 34, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace update_test
