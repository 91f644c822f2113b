#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <vector>

#include "protocol/command_exchange.h"
#include "protocol/packets.h"
#include "protocol_world.h"

namespace {

using sim::Fault;
using sim::FaultKind;

Fault OnFirstReport(FaultKind kind, std::uint32_t delayMs = 0) {
  return Fault{kind, sim::PacketMatch{}, delayMs};
}

sim::ControllerOptions WithFaults(std::vector<Fault> faults) {
  sim::ControllerOptions options;
  options.faults = std::move(faults);
  return options;
}

// One row of what an exchange of a request built with packet number n leaves behind.
struct OutcomeCase {
  const char* name;
  std::vector<Fault> faults;
  bool result;
  std::int32_t lastError;
  std::int32_t numberAdvance;  // PacketNumber afterwards, minus n
  std::uint32_t minMs;         // the exchange's duration on the world's clock
  std::uint32_t maxMs;
  int readsIssued;  // -1: not checked
  friend void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }
};

class ExchangeOutcome : public ProtocolWorld, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(ExchangeOutcome, LeavesItsResultErrorAndNumbering) {
  const OutcomeCase& c = GetParam();
  OpenController(WithFaults(c.faults));
  ProtocolState.PacketNumber = 7;
  calls_.Clear();

  bool result = false;
  const std::uint32_t ms = TimeOf([&] { result = SendCommand(CmdQueryVersion); });

  EXPECT_EQ(result, c.result);
  EXPECT_EQ(ProtocolState.LastError, c.lastError);
  EXPECT_EQ(ProtocolState.PacketNumber, 7 + c.numberAdvance);
  EXPECT_EQ(ProtocolState.CurrentCommand, CmdQueryVersion);
  EXPECT_GE(ms, c.minMs);
  EXPECT_LE(ms, c.maxMs);
  if (c.readsIssued >= 0) {
    EXPECT_EQ(calls_.Count("ReadFile"), c.readsIssued);
  }
  // Whatever the outcome, nothing is left in flight for a later exchange to trip over.
  EXPECT_EQ(driver_.system().PendingTransfers(), 0);
  if (c.result) {
    EXPECT_EQ(GetU32(&ResponseBuffer[5]), 8u);
    EXPECT_EQ(ResponseBuffer[9], 35);  // the version the controller reports
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExchangeOutcome,
    ::testing::Values(
        OutcomeCase{"Accepted", {}, true, 0, 2, 0, 5, 1},
        OutcomeCase{"WriteRejected", {OnFirstReport(FaultKind::WriteFails)}, false, 0, 1, 0, 0, 0},
        OutcomeCase{"WriteStillPendingAfter1000ms",
                    {OnFirstReport(FaultKind::WritePending, 1500)},
                    false,
                    0,
                    1,
                    1000,
                    1010,
                    0},
        OutcomeCase{"WritePendingFor900msSucceeds",
                    {OnFirstReport(FaultKind::WritePending, 900)},
                    true,
                    0,
                    2,
                    900,
                    910,
                    1},
        OutcomeCase{"ReadFailsWhenTheDeviceGoes",
                    {OnFirstReport(FaultKind::UnplugAfter)},
                    false,
                    0,
                    1,
                    0,
                    5,
                    -1},
        // Judged only after an unsuccessful poll, so a little more than the limit has passed.
        OutcomeCase{"SilentDeviceTimesOut",
                    {OnFirstReport(FaultKind::MissingAnswer)},
                    false,
                    ErrTimeout,
                    1,
                    5001,
                    5010,
                    1},
        OutcomeCase{"ShortReport",
                    {OnFirstReport(FaultKind::ShortAnswer)},
                    false,
                    ErrShortRead,
                    2,
                    0,
                    5,
                    1},
        OutcomeCase{"ChecksumMismatch",
                    {OnFirstReport(FaultKind::DamagedAnswer)},
                    false,
                    ErrChecksumMismatch,
                    2,
                    0,
                    5,
                    1},
        OutcomeCase{"ForeignNumberPassedOver",
                    {OnFirstReport(FaultKind::ForeignAnswer)},
                    true,
                    0,
                    2,
                    0,
                    5,
                    2},
        OutcomeCase{"ForeignStreamEndedByTheDeadline",
                    {OnFirstReport(FaultKind::ForeignStream)},
                    false,
                    ErrTimeout,
                    1,
                    5001,
                    5010,
                    -1}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

TEST_F(ProtocolWorld, ForeignReportIsReadAndPassedOverBeforeTheAnswer) {
  OpenController(WithFaults({OnFirstReport(FaultKind::ForeignAnswer)}));
  ASSERT_TRUE(SendCommand(CmdQueryDeviceId));
  const std::vector<Bytes> reads = Read();
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(GetU32(&reads[0][5]), 0u);  // numbered as the answer to a request before
  EXPECT_EQ(GetU32(&reads[1][5]), 2u);
  EXPECT_EQ(GetU32(&ResponseBuffer[9]), 0x00004A21u);
}

TEST_F(ProtocolWorld, ForeignStreamEndsAtTheFirstForeignReportPastTheLimit) {
  OpenController(WithFaults({OnFirstReport(FaultKind::ForeignStream)}));
  EXPECT_FALSE(SendCommand(CmdQueryVersion));
  EXPECT_EQ(ProtocolState.LastError, ErrTimeout);
  // One foreign report a millisecond for the whole limit: thousands were read and passed over.
  EXPECT_GT(Read().size(), 4000u);
}

// The limit follows CurrentCommand, not the code of the packet sent: a sync during programming
// waits as long as a data packet.
// The bootloader's answer times: writing the application (erase and program) and every other
// command. Programs and tools name them through these constants only.
TEST(ExchangeLimits, AreTwentySecondsWhileWritingAndFiveOtherwise) {
  EXPECT_EQ(ProgrammingLimitMs, 20000u);
  EXPECT_EQ(CommandLimitMs, 5000u);
  EXPECT_EQ(ExchangeLimitMs(CmdWriteApplication), ProgrammingLimitMs);
  EXPECT_EQ(ExchangeLimitMs(CmdContinuation), CommandLimitMs);
}

struct LimitCase {
  const char* name;
  std::uint32_t currentCommand;
  std::uint32_t limitMs;
  friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }
};

class ExchangeLimit : public ProtocolWorld, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ExchangeLimit, SilentDeviceTimesOutJustAfterTheLimit) {
  OpenController(WithFaults({OnFirstReport(FaultKind::MissingAnswer)}));
  ProtocolState.CurrentCommand = GetParam().currentCommand;
  ProtocolState.PacketNumber = 5;
  bool result = true;
  const std::uint32_t ms = TimeOf([&] { result = SendSync(); });
  EXPECT_FALSE(result);
  EXPECT_EQ(ProtocolState.LastError, ErrTimeout);
  EXPECT_EQ(ProtocolState.PacketNumber, 6);
  EXPECT_GT(ms, GetParam().limitMs);
  EXPECT_LE(ms, GetParam().limitMs + 10);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExchangeLimit,
    ::testing::Values(LimitCase{"WritingTheApplication", CmdWriteApplication, ProgrammingLimitMs},
                      LimitCase{"Handshake", CmdQueryVersion, CommandLimitMs},
                      LimitCase{"SettingFlashSize", CmdSetFlashSize, CommandLimitMs},
                      LimitCase{"NothingYet", 0, CommandLimitMs}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST_F(ProtocolWorld, LateAnswerWithinTheProgrammingLimitIsAccepted) {
  OpenController(WithFaults({OnFirstReport(FaultKind::LateAnswer, 12000)}));
  ProtocolState.CurrentCommand = CmdWriteApplication;
  EXPECT_TRUE(SendSync());
  EXPECT_EQ(ProtocolState.LastError, 0);
}

// Only the wait for the answer to the first image packet (PacketNumber 4 while waiting, during
// programming) pauses between polls.
struct PauseCase {
  const char* name;
  std::uint32_t currentCommand;
  std::int32_t numberBuilt;  // the awaited answer is numbered one more
  bool pauses;
  friend void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }
};

class PollingPause : public ProtocolWorld, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PollingPause, OnlyForTheFirstImagePacketsAnswer) {
  const PauseCase& c = GetParam();
  // An answer that takes a while, so that the wait polls many times.
  OpenController(WithFaults({OnFirstReport(FaultKind::LateAnswer, 100)}));
  ProtocolState.CurrentCommand = c.currentCommand;
  ProtocolState.PacketNumber = c.numberBuilt;
  calls_.Clear();
  ASSERT_TRUE(SendSync());
  const std::vector<testing_support::RecordedCall> sleeps = calls_.Named("Sleep");
  if (c.pauses) {
    ASSERT_GT(sleeps.size(), 5u);
    for (const auto& s : sleeps) {
      EXPECT_EQ(s.value, 10u);
    }
    // Paused polls: a few dozen, not one a millisecond.
    EXPECT_LT(calls_.Count("GetOverlappedResult"), 30);
    EXPECT_EQ(calls_.Count("WaitForSingleObject"), 0);
  } else {
    // The others wait on the read's event between polls, never past the deadline, and take the
    // answer when it comes: a poll or two, not one a millisecond.
    EXPECT_TRUE(sleeps.empty());
    const std::vector<testing_support::RecordedCall> waits = calls_.Named("WaitForSingleObject");
    ASSERT_FALSE(waits.empty());
    for (const auto& w : waits) {
      EXPECT_EQ(w.handle, ReadEvent);
      EXPECT_GE(w.value, 1u);
      EXPECT_LE(w.value, ProgrammingLimitMs);
    }
    EXPECT_LT(calls_.Count("GetOverlappedResult"), 5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PollingPause,
    ::testing::Values(PauseCase{"FirstImagePacket", CmdWriteApplication, 3, true},
                      PauseCase{"OpeningSync", CmdWriteApplication, 1, false},
                      PauseCase{"LaterDataPacket", CmdWriteApplication, 5, false},
                      PauseCase{"HandshakeAtTheSameNumber", CmdQueryVersion, 3, false}),
    [](const ::testing::TestParamInfo<PauseCase>& info) { return info.param.name; });

TEST_F(ProtocolWorld, ZeroByteCompletionIsDiscardedAndTheReadIssuedAgain) {
  OpenScripted([](const Bytes& request) {
    sim::ModelReply reply;
    reply.answers.push_back(sim::ModelAnswer::In(1, "boot", {}));
    reply.answers.push_back(sim::ModelAnswer::In(3, "boot", AnswerTo(request)));
    return reply;
  });
  calls_.Clear();
  EXPECT_TRUE(SendCommand(CmdQueryVersion));
  EXPECT_EQ(ProtocolState.LastError, 0);
  EXPECT_EQ(ProtocolState.PacketNumber, 3);
  EXPECT_EQ(calls_.Count("ReadFile"), 2);
  const std::vector<Bytes> reads = Read("boot");
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_TRUE(reads[0].empty());
  EXPECT_EQ(reads[1].size(), 65u);
}

TEST_F(ProtocolWorld, EmptyReportsWithoutEndStopAtTheDeadline) {
  // Empty reports every millisecond for six seconds, then the right answer: the wait must end at
  // its 5000 ms limit instead of following the empty reports.
  OpenScripted([](const Bytes& request) {
    sim::ModelReply reply;
    for (std::uint32_t ms = 1; ms <= 6000; ++ms) {
      reply.answers.push_back(sim::ModelAnswer::In(ms, "boot", {}));
    }
    reply.answers.push_back(sim::ModelAnswer::In(6001, "boot", AnswerTo(request)));
    return reply;
  });
  const std::uint32_t ms = TimeOf([] { EXPECT_FALSE(SendCommand(CmdQueryVersion)); });
  EXPECT_EQ(ProtocolState.LastError, ErrTimeout);
  EXPECT_EQ(ProtocolState.PacketNumber, 2);
  EXPECT_GT(ms, 5000u);
  EXPECT_LT(ms, 5010u);
}

// Times measured from a start tick just below the 32-bit wrap; a deadline computed without the
// unsigned difference would end these waits at once.
class AcrossTheWrap : public ProtocolWorld {
 protected:
  void MoveClockToJustBeforeTheWrap() {
    const win::DWORD toWrap = 0xFFFFFFFFu - driver_.TickCount();
    driver_.clock().Advance(toWrap - 100);
    ASSERT_EQ(driver_.TickCount(), 0xFFFFFFFFu - 100);
  }
};

TEST_F(AcrossTheWrap, SilentDeviceStillWaitsTheWholeLimit) {
  OpenController(WithFaults({OnFirstReport(FaultKind::MissingAnswer)}));
  MoveClockToJustBeforeTheWrap();
  const win::DWORD startTick = driver_.TickCount();
  EXPECT_FALSE(SendCommand(CmdQueryVersion));
  EXPECT_EQ(ProtocolState.LastError, ErrTimeout);
  const win::DWORD waited = driver_.TickCount() - startTick;
  EXPECT_LT(driver_.TickCount(), startTick);  // the tick count did wrap
  EXPECT_GT(waited, 5000u);
  EXPECT_LE(waited, 5010u);
}

TEST_F(AcrossTheWrap, AnswerAfterTheWrapIsAccepted) {
  OpenController(WithFaults({OnFirstReport(FaultKind::LateAnswer, 3000)}));
  MoveClockToJustBeforeTheWrap();
  EXPECT_TRUE(SendCommand(CmdQueryVersion));
  EXPECT_EQ(ProtocolState.LastError, 0);
}

TEST_F(AcrossTheWrap, ForeignStreamStillRunsTheWholeLimit) {
  OpenController(WithFaults({OnFirstReport(FaultKind::ForeignStream)}));
  MoveClockToJustBeforeTheWrap();
  const std::uint32_t ms = TimeOf([] { EXPECT_FALSE(SendCommand(CmdQueryVersion)); });
  EXPECT_EQ(ProtocolState.LastError, ErrTimeout);
  EXPECT_GT(ms, 5000u);
  EXPECT_LE(ms, 5010u);
}

TEST_F(ProtocolWorld, SyncCarriesItsNumberTwiceAndAcceptsOnlyTheNextNumber) {
  // The device answers first as if the sync had been numbered 8, then correctly.
  OpenScripted([](const Bytes& request) {
    sim::ModelReply reply;
    Bytes wrong = AnswerTo(request);
    PutU32(&wrong[5], 9);
    reply.answers.push_back(sim::ModelAnswer::In(1, "boot", wrong));
    reply.answers.push_back(sim::ModelAnswer::In(2, "boot", AnswerTo(request)));
    return reply;
  });
  ProtocolState.PacketNumber = 7;
  ProtocolState.CurrentCommand = CmdQueryDeviceId;
  EXPECT_TRUE(SendSync());
  const std::vector<Bytes> out = Written("boot");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(GetU32(&out[0][5]), 7u);
  EXPECT_EQ(GetU32(&out[0][9]), 7u);
  EXPECT_EQ(Read("boot").size(), 2u);
  EXPECT_EQ(GetU32(&ResponseBuffer[5]), 8u);
  EXPECT_EQ(ProtocolState.PacketNumber, 9);
  EXPECT_EQ(ProtocolState.CurrentCommand, CmdQueryDeviceId);
}

TEST_F(ProtocolWorld, SentChecksumIsThatOfBytesOneToSixtyFour) {
  OpenController();
  ProtocolState.PacketNumber = 1;
  ASSERT_TRUE(SendSync());
  EXPECT_EQ(ProtocolState.SentChecksum, 0xA6);
}

TEST_F(ProtocolWorld, EachReceiveStartsFromAClearedResponseArea) {
  OpenController(WithFaults({OnFirstReport(FaultKind::ShortAnswer)}));
  ResponseBuffer.fill(0xCC);
  EXPECT_FALSE(SendCommand(CmdQueryVersion));
  EXPECT_EQ(ProtocolState.LastError, ErrShortRead);
  // 64 bytes were read; the 65th and everything behind it was cleared, not left over.
  for (int i = 64; i < ResponseAreaLength; ++i) {
    ASSERT_EQ(ResponseBuffer[i], 0) << "byte " << i;
  }
}

// A read given up on at its deadline is cancelled and waited for: an answer that arrives while the
// cancellation takes effect lands during the abandoned exchange and is dropped with it, and the
// next exchange reads only its own answer.
TEST_F(ProtocolWorld, LateCompletionNeverReachesTheNextExchange) {
  driver_.system().SetCancelLatency(10);
  // The answer to the first request comes about 5004 ms after it, inside the cancellation's
  // latency; the answer to the second comes at once.
  OpenController(WithFaults({OnFirstReport(FaultKind::LateAnswer, 5003)}));
  calls_.Clear();

  EXPECT_FALSE(SendCommand(CmdQueryVersion));
  EXPECT_EQ(ProtocolState.LastError, ErrTimeout);
  EXPECT_EQ(ProtocolState.PacketNumber, 2);
  EXPECT_EQ(driver_.system().LateCompletions(), 1);
  EXPECT_EQ(driver_.system().PendingTransfers(), 0);

  // The read was cancelled on its own handle and record, then waited for before anything else.
  const auto& calls = calls_.Calls();
  auto cancel = std::find_if(calls.begin(), calls.end(),
                             [](const auto& c) { return c.name == "CancelIoEx"; });
  ASSERT_NE(cancel, calls.end());
  EXPECT_EQ(cancel->handle, DeviceHandle);
  EXPECT_EQ(cancel->record, &ReadOverlapped);
  auto waited = std::next(cancel);
  ASSERT_NE(waited, calls.end());
  EXPECT_EQ(waited->name, "GetOverlappedResult");
  EXPECT_EQ(waited->record, &ReadOverlapped);
  EXPECT_EQ(waited->value, static_cast<std::uint64_t>(win::TRUE));

  ProtocolState.CurrentCommand = CmdQueryDeviceId;
  EXPECT_TRUE(SendCommand(CmdQueryDeviceId));
  EXPECT_EQ(GetU32(&ResponseBuffer[5]), 3u);
  EXPECT_EQ(GetU32(&ResponseBuffer[9]), 0x00004A21u);
  EXPECT_EQ(driver_.system().LateCompletions(), 1);
}

// When the cancellation wins, the late answer is queued like any other report and the next
// exchange passes over it by its number.
TEST_F(ProtocolWorld, AnswerAfterTheCancellationIsPassedOverByTheNextExchange) {
  OpenController(WithFaults({OnFirstReport(FaultKind::LateAnswer, 5100)}));
  EXPECT_FALSE(SendCommand(CmdQueryVersion));
  EXPECT_EQ(ProtocolState.LastError, ErrTimeout);
  driver_.clock().Advance(200);
  EXPECT_TRUE(SendCommand(CmdQueryDeviceId));
  const std::vector<Bytes> reads = Read();
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(GetU32(&reads[0][5]), 2u);  // the abandoned answer
  EXPECT_EQ(GetU32(&ResponseBuffer[5]), 3u);
  EXPECT_EQ(GetU32(&ResponseBuffer[9]), 0x00004A21u);
}

// A write still pending after its 1000 ms is cancelled and waited for before WriteOverlapped
// serves the next write.
TEST_F(ProtocolWorld, AbandonedWriteIsCancelledBeforeItsRecordIsReused) {
  driver_.system().SetCancelLatency(5);
  OpenController(WithFaults({OnFirstReport(FaultKind::WritePending, 3000)}));
  calls_.Clear();
  EXPECT_FALSE(SendCommand(CmdQueryVersion));
  EXPECT_EQ(driver_.system().PendingTransfers(), 0);
  const auto cancels = calls_.Named("CancelIoEx");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].record, &WriteOverlapped);
  const auto results = calls_.Named("GetOverlappedResult");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].record, &WriteOverlapped);
  EXPECT_EQ(results[0].value, static_cast<std::uint64_t>(win::TRUE));
  EXPECT_TRUE(SendCommand(CmdQueryVersion));
}

}  // namespace
