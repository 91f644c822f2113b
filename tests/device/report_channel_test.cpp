#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <cstdint>
#include <vector>

#include "device/hid_locator.h"
#include "device/report_channel.h"
#include "tests/device/device_world.h"

namespace {

using sim::Fault;
using sim::FaultKind;

constexpr win::DWORD kReport = 65;

// The channel over an open bootloader. Reports written are syncs, so that the built-in controller
// answers each one with one 65-byte report.
class ReportChannel : public DeviceWorld {
 protected:
  void Open(std::vector<Fault> faults = {}) {
    sim::ControllerOptions options;
    options.faults = std::move(faults);
    PlugController(options);
    PrepareReportChannel();
    handle_ = FindHidDevice(BootloaderVid, BootloaderPid);
    ASSERT_NE(handle_, nullptr);
    request_[1] = 0xA4;
    request_[5] = 1;
    request_[9] = 1;
  }
  bool Write() { return WriteReport(handle_, request_.data(), kReport); }
  ReadResult Read(win::DWORD startTick, win::DWORD limit, bool pause = false) {
    return ReadReport(handle_, answer_.data(), kReport, startTick, limit, pause);
  }
  std::uint32_t Now() { return driver_.Elapsed(); }

  win::HANDLE handle_ = nullptr;
  std::array<std::uint8_t, 65> request_{};
  std::array<std::uint8_t, 65> answer_{};
};

TEST_F(ReportChannel, PreparesTwoManualResetEventsAndZeroedRecords) {
  WriteOverlapped.u.Position.Offset = 7;
  ReadOverlapped.u.Position.OffsetHigh = 9;
  PrepareReportChannel();
  const auto events = calls_.Named("CreateEventA");
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e.record, nullptr);                                 // unnamed
    EXPECT_EQ(e.value, static_cast<std::uint64_t>(win::TRUE));    // manual reset
    EXPECT_EQ(e.result, static_cast<std::uint64_t>(win::FALSE));  // not signalled
  }
  EXPECT_EQ(WriteOverlapped.hEvent, WriteEvent);
  EXPECT_EQ(ReadOverlapped.hEvent, ReadEvent);
  EXPECT_EQ(events[0].handle, WriteEvent);
  EXPECT_EQ(events[1].handle, ReadEvent);
  EXPECT_NE(WriteEvent, ReadEvent);
  EXPECT_EQ(WriteOverlapped.u.Position.Offset, 0u);
  EXPECT_EQ(ReadOverlapped.u.Position.OffsetHigh, 0u);
}

TEST_F(ReportChannel, WriteCompletedAtOnceDoesNotWait) {
  Open();
  WriteOverlapped.u.Position.Offset = 3;
  calls_.Clear();
  EXPECT_TRUE(Write());
  EXPECT_EQ(calls_.Count("WaitForSingleObject"), 0);
  EXPECT_EQ(WriteOverlapped.u.Position.Offset, 0u);
  const auto writes = calls_.Named("WriteFile");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].record, &WriteOverlapped);
  EXPECT_EQ(writes[0].value, kReport);
}

struct PendingWriteCase {
  const char* name;
  std::uint32_t pendingMs;
  bool written;
  friend void PrintTo(const PendingWriteCase& c, std::ostream* os) { *os << c.name; }
};

class PendingWrite : public ReportChannel,
                     public ::testing::WithParamInterface<PendingWriteCase> {};

TEST_P(PendingWrite, WaitsAtMost1000ms) {
  Open({Fault{FaultKind::WritePending, {}, GetParam().pendingMs}});
  calls_.Clear();
  const std::uint32_t before = Now();
  EXPECT_EQ(Write(), GetParam().written);
  const auto waits = calls_.Named("WaitForSingleObject");
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0].handle, WriteEvent);
  EXPECT_EQ(waits[0].value, 1000u);
  if (GetParam().written) {
    EXPECT_EQ(Now() - before, GetParam().pendingMs);
    EXPECT_EQ(calls_.Count("CancelIoEx"), 0);
    // A completed pending write leaves its event reset and no error behind.
    EXPECT_EQ(calls_.Calls().back().name, "SetLastError");
    EXPECT_EQ(calls_.Calls().back().value, win::ERROR_SUCCESS);
    EXPECT_EQ(win::WaitForSingleObject(WriteEvent, 0), win::WAIT_TIMEOUT);
  } else {
    // Given up on at 1000 ms, then cancelled and waited for.
    EXPECT_GE(Now() - before, 1000u);
    EXPECT_LT(Now() - before, 1010u);
    EXPECT_EQ(calls_.Count("CancelIoEx"), 1);
  }
  EXPECT_EQ(driver_.system().PendingTransfers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, PendingWrite,
                         ::testing::Values(PendingWriteCase{"CompletesAfter900ms", 900, true},
                                           PendingWriteCase{"StillPendingAt1000ms", 1500, false}),
                         [](const ::testing::TestParamInfo<PendingWriteCase>& info) {
                           return info.param.name;
                         });

TEST_F(ReportChannel, RejectedWriteFails) {
  Open({Fault{FaultKind::WriteFails, {}, 0}});
  calls_.Clear();
  EXPECT_FALSE(Write());
  EXPECT_EQ(calls_.Count("WaitForSingleObject"), 0);
}

// A report already waiting completes the read at once, whatever the time: the deadline is judged
// only while a read is pending.
TEST_F(ReportChannel, ReadCompletedAtOnceIsReturnedEvenPastTheLimit) {
  Open();
  ASSERT_TRUE(Write());
  driver_.clock().Advance(20);  // the answer is waiting in the system
  const win::DWORD longAgo = driver_.TickCount() - 10000;
  const ReadResult r = Read(longAgo, 5000);
  EXPECT_EQ(r.outcome, ReadOutcome::Completed);
  EXPECT_EQ(r.count, 65u);
  EXPECT_EQ(answer_[5], 2);
}

TEST_F(ReportChannel, PendingReadTimesOutAtTheFirstPollPastTheLimit) {
  driver_.system().SetCancelLatency(0);
  Open();
  const win::DWORD start = driver_.TickCount();
  const ReadResult r = Read(start, 5000);
  EXPECT_EQ(r.outcome, ReadOutcome::TimedOut);
  // Every unsuccessful poll costs a millisecond: 5000 ms have passed at one poll, not yet more.
  EXPECT_EQ(driver_.TickCount() - start, 5001u);
  EXPECT_EQ(driver_.system().PendingTransfers(), 0);
}

// Between polls a pending read is waited for on its event, for no longer than the time left: the
// waits end by the deadline, so the poll that ends a silent exchange comes when it would.
TEST_F(ReportChannel, SilentReadIsWaitedForOnItsEventUntilTheDeadline) {
  driver_.system().SetCancelLatency(0);
  Open();
  calls_.Clear();
  const win::DWORD start = driver_.TickCount();
  EXPECT_EQ(Read(start, 5000).outcome, ReadOutcome::TimedOut);
  const auto waits = calls_.Named("WaitForSingleObject");
  ASSERT_FALSE(waits.empty());
  std::uint64_t waited = 0;
  for (const auto& w : waits) {
    EXPECT_EQ(w.handle, ReadEvent);
    waited += w.value;
  }
  // The first poll costs a millisecond; the wait takes the rest.
  EXPECT_EQ(waits[0].value, 4999u);
  EXPECT_LE(waited, 5000u);
  EXPECT_LT(calls_.Count("GetOverlappedResult"), 5);
}

TEST_F(ReportChannel, WrapOfTheTickCountDoesNotEndTheWait) {
  driver_.system().SetCancelLatency(0);
  Open();
  driver_.clock().Advance(0xFFFFFFFFu - driver_.TickCount() - 10);
  const win::DWORD start = driver_.TickCount();
  const ReadResult r = Read(start, 5000);
  EXPECT_EQ(r.outcome, ReadOutcome::TimedOut);
  EXPECT_EQ(static_cast<win::DWORD>(driver_.TickCount() - start), 5001u);
  EXPECT_LT(driver_.TickCount(), start);
}

TEST_F(ReportChannel, PendingReadCompletesWithTheAnswer) {
  Open({Fault{FaultKind::LateAnswer, {}, 300}});
  ASSERT_TRUE(Write());
  const std::uint32_t before = Now();
  const ReadResult r = Read(driver_.TickCount(), 5000);
  EXPECT_EQ(r.outcome, ReadOutcome::Completed);
  EXPECT_EQ(r.count, 65u);
  EXPECT_EQ(answer_[5], 2);
  EXPECT_GE(Now() - before, 300u);
  EXPECT_LE(Now() - before, 303u);
}

TEST_F(ReportChannel, PausedPollSleeps10msBetweenPolls) {
  Open({Fault{FaultKind::LateAnswer, {}, 100}});
  ASSERT_TRUE(Write());
  calls_.Clear();
  const ReadResult r = Read(driver_.TickCount(), 20000, true);
  EXPECT_EQ(r.outcome, ReadOutcome::Completed);
  const auto sleeps = calls_.Named("Sleep");
  ASSERT_FALSE(sleeps.empty());
  for (const auto& s : sleeps) {
    EXPECT_EQ(s.value, 10u);
  }
  // One pause after each unsuccessful poll; then the successful poll and the final result.
  EXPECT_EQ(calls_.Count("GetOverlappedResult"), static_cast<int>(sleeps.size()) + 2);
}

TEST_F(ReportChannel, ReadOnAVanishedDeviceFails) {
  Open();
  driver_.Unplug("pad");
  EXPECT_EQ(Read(driver_.TickCount(), 5000).outcome, ReadOutcome::Failed);
}

// A read that ends with an error while it is polled fails at once; it is not taken for a read
// still pending until the deadline.
TEST_F(ReportChannel, PendingReadFailsWhenTheDeviceGoes) {
  Open({Fault{FaultKind::MissingAnswer, {}, 0}});
  ASSERT_TRUE(Write());
  driver_.clock().After(50, [this] { driver_.bus().Unplug("pad"); });
  const std::uint32_t before = Now();
  EXPECT_EQ(Read(driver_.TickCount(), 5000).outcome, ReadOutcome::Failed);
  EXPECT_LE(Now() - before, 52u);
  EXPECT_EQ(driver_.system().PendingTransfers(), 0);
}

}  // namespace
