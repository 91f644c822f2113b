// Overlapped reports on hidraw nodes: a whole exchange through the system's report channel, pending
// reads and writes, time-outs and their cancellation, and a device unplugged during a read.
#include <algorithm>

#include "device/hid_locator.h"
#include "device/report_channel.h"
#include "platform/win/common/status_codes.h"
#include "platform/win/linux/monotonic_clock.h"
#include "tests/linux/linux_fixture.h"

namespace linux_test {
namespace {

Bytes Answer(std::uint8_t first) {
  Bytes report(64, 0);
  for (std::size_t i = 0; i < report.size(); ++i) {
    report[i] = static_cast<std::uint8_t>(first + i);
  }
  return report;
}

class Exchange : public LinuxWorld {
 protected:
  void SetUp() override {
    bed.Plug(kOtherHid);
    device = &bed.Plug(kBootloader);
    PrepareReportChannel();
    handle = FindHidDevice(BootloaderVid, BootloaderPid);
    ASSERT_NE(handle, nullptr);
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
  }
  void TearDown() override {
    if (handle != nullptr) {
      win::CloseHandle(handle);
    }
    win::CloseHandle(WriteEvent);
    win::CloseHandle(ReadEvent);
    EXPECT_EQ(system.OpenDeviceHandles(), 0);
  }
  // A receive as the command exchange starts it.
  ReadResult Receive(win::DWORD limitMs) {
    win::ResetEvent(ReadEvent);
    ReadOverlapped.u.Position.Offset = 0;
    ReadOverlapped.u.Position.OffsetHigh = 0;
    return ReadReport(handle, buffer, sizeof buffer, win::GetTickCount(), limitMs, false);
  }
  Bytes Received(std::size_t count) const { return Bytes(buffer, buffer + count); }

  FakeHidDevice* device = nullptr;
  win::HANDLE handle = nullptr;
  std::uint8_t buffer[65];
};

TEST_F(Exchange, ReportGoesOutWithItsIdAndTheAnswerComesBackWithOne) {
  std::uint8_t request[65] = {0x00, 0xA4, 0x00, 0x00, 0x00, 0x01};
  device->Script({{{0x00, 0xA4}, Answer(0x10), 20}});

  ASSERT_TRUE(WriteReport(handle, request, sizeof request));
  const ReadResult result = Receive(1000);

  ASSERT_EQ(device->Writes().size(), 1u);
  EXPECT_EQ(device->Writes()[0], Bytes(request, request + 65));  // as hidraw takes it: ID first
  EXPECT_EQ(device->Mismatches(), 0);
  ASSERT_EQ(result.outcome, ReadOutcome::Completed);
  ASSERT_EQ(result.count, 65u);
  Bytes expected = {0x00};
  const Bytes answer = Answer(0x10);
  expected.insert(expected.end(), answer.begin(), answer.end());
  EXPECT_EQ(Received(65), expected);
}

TEST_F(Exchange, PendingReadCompletesIntoTheBufferGivenToReadFile) {
  win::DWORD count = 0;
  EXPECT_EQ(Last(win::ReadFile(handle, buffer, 65, &count, &ReadOverlapped)),
            (Outcome{win::FALSE, win::ERROR_IO_PENDING}));
  EXPECT_EQ(Last(win::GetOverlappedResult(handle, &ReadOverlapped, &count, win::FALSE)),
            (Outcome{win::FALSE, win::ERROR_IO_INCOMPLETE}));
  EXPECT_EQ(win::WaitForSingleObject(ReadEvent, 0), win::WAIT_TIMEOUT);
  EXPECT_EQ(buffer[0], 0xEE);

  device->QueueInput(Answer(0x40), 30);
  EXPECT_TRUE(win::GetOverlappedResult(handle, &ReadOverlapped, &count, win::TRUE));
  EXPECT_EQ(count, 65u);
  EXPECT_EQ(buffer[0], 0x00);
  EXPECT_EQ(buffer[1], 0x40);
  EXPECT_EQ(buffer[64], static_cast<std::uint8_t>(0x40 + 63));
  // The record's event tells of the end, and the result can be asked for again.
  EXPECT_EQ(win::WaitForSingleObject(ReadEvent, 0), win::WAIT_OBJECT_0);
  count = 0;
  EXPECT_TRUE(win::GetOverlappedResult(handle, &ReadOverlapped, &count, win::FALSE));
  EXPECT_EQ(count, 65u);
}

TEST_F(Exchange, ReadThatTimesOutIsCancelledAndItsLateReportIsNotLost) {
  const win::DWORD start = win::GetTickCount();
  const ReadResult result = Receive(100);
  EXPECT_EQ(result.outcome, ReadOutcome::TimedOut);
  EXPECT_GT(static_cast<win::DWORD>(win::GetTickCount() - start), 100u);

  // The channel gave the transfer up: its record is free and names the cancellation.
  win::DWORD count = 0;
  EXPECT_EQ(Last(win::GetOverlappedResult(handle, &ReadOverlapped, &count, win::FALSE)),
            (Outcome{win::FALSE, win::ERROR_OPERATION_ABORTED}));
  EXPECT_EQ(Last(win::CancelIoEx(handle, &ReadOverlapped)),
            (Outcome{win::FALSE, win::ERROR_NOT_FOUND}));

  // A report arriving now never lands in the abandoned buffer; the next receive gets it.
  device->QueueInput(Answer(0x70));
  linux_win::SleepMs(10);
  EXPECT_EQ(buffer[0], 0xEE);
  EXPECT_EQ(device->UnreadReports(), 1u);
  const ReadResult next = Receive(1000);
  ASSERT_EQ(next.outcome, ReadOutcome::Completed);
  EXPECT_EQ(buffer[1], 0x70);
}

TEST_F(Exchange, CancelledReadEndsAbortedWithItsEventSet) {
  win::DWORD count = 0;
  ASSERT_FALSE(win::ReadFile(handle, buffer, 65, &count, &ReadOverlapped));
  ASSERT_EQ(win::GetLastError(), win::ERROR_IO_PENDING);
  EXPECT_TRUE(win::CancelIoEx(handle, &ReadOverlapped));
  EXPECT_EQ(win::WaitForSingleObject(ReadEvent, 0), win::WAIT_OBJECT_0);
  EXPECT_EQ(Last(win::GetOverlappedResult(handle, &ReadOverlapped, &count, win::TRUE)),
            (Outcome{win::FALSE, win::ERROR_OPERATION_ABORTED}));
  EXPECT_EQ(count, 0u);
}

TEST_F(Exchange, UnplugDuringAReadFailsItAndTheNextExchange) {
  win::DWORD count = 0;
  ASSERT_FALSE(win::ReadFile(handle, buffer, 65, &count, &ReadOverlapped));
  ASSERT_EQ(win::GetLastError(), win::ERROR_IO_PENDING);

  bed.Unplug(*device);
  EXPECT_EQ(Last(win::GetOverlappedResult(handle, &ReadOverlapped, &count, win::TRUE)),
            (Outcome{win::FALSE, win::ERROR_DEVICE_NOT_CONNECTED}));

  const std::uint8_t request[65] = {0x00, 0xA4};
  EXPECT_FALSE(WriteReport(handle, request, sizeof request));
  EXPECT_EQ(win::GetLastError(), win::ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(Receive(1000).outcome, ReadOutcome::Failed);
  EXPECT_TRUE(device->Writes().empty());
  // Nothing can open it any more either.
  EXPECT_EQ(FindHidDevice(BootloaderVid, BootloaderPid), nullptr);
}

TEST_F(Exchange, WriteTheDeviceTakesLateCompletesThroughItsEvent) {
  const std::uint8_t request[65] = {0x00, 0xA6};
  // The handle's first transfer looks for other holders of the node first, which on a busy
  // machine may outlast the device's refusal; the refused write is the second.
  ASSERT_TRUE(WriteReport(handle, request, sizeof request));
  device->RefuseWritesFor(60);
  win::DWORD written = 0;
  EXPECT_EQ(Last(win::WriteFile(handle, request, sizeof request, &written, &WriteOverlapped)),
            (Outcome{win::FALSE, win::ERROR_IO_PENDING}));
  EXPECT_EQ(device->Writes().size(), 1u);
  EXPECT_EQ(win::WaitForSingleObject(WriteEvent, 1000), win::WAIT_OBJECT_0);
  ASSERT_EQ(device->Writes().size(), 2u);
  EXPECT_EQ(device->Writes()[1], Bytes(request, request + 65));
  EXPECT_TRUE(win::GetOverlappedResult(handle, &WriteOverlapped, &written, win::FALSE));
  EXPECT_EQ(written, 65u);

  // Through the channel, the same wait counts as success.
  device->RefuseWritesFor(60);
  EXPECT_TRUE(WriteReport(handle, request, sizeof request));
  EXPECT_EQ(device->Writes().size(), 3u);
}

TEST_F(Exchange, WriteStillRefusedWhenTheWaitEndsIsCancelledUnsent) {
  device->RefuseWritesFor(5000);
  const std::uint8_t request[65] = {0x00, 0xA6};
  win::DWORD written = 0;
  ASSERT_FALSE(win::WriteFile(handle, request, sizeof request, &written, &WriteOverlapped));
  EXPECT_EQ(win::WaitForSingleObject(WriteEvent, 50), win::WAIT_TIMEOUT);
  EXPECT_TRUE(win::CancelIoEx(handle, &WriteOverlapped));
  EXPECT_EQ(Last(win::GetOverlappedResult(handle, &WriteOverlapped, &written, win::TRUE)),
            (Outcome{win::FALSE, win::ERROR_OPERATION_ABORTED}));
  device->RefuseWritesFor(0);
  // The record is free for the next write, and the cancelled one never goes out.
  const std::uint8_t next[65] = {0x00, 0xA2};
  EXPECT_TRUE(WriteReport(handle, next, sizeof next));
  ASSERT_EQ(device->Writes().size(), 1u);
  EXPECT_EQ(device->Writes()[0][1], 0xA2);
}

TEST_F(Exchange, AReportOfANumberingDeviceIsPassedOnAsItCame) {
  FakeHidDevice& numbered = bed.Plug(kNumbered);
  win::HANDLE other = FindHidDevice(kNumbered.vendorId, kNumbered.productId);
  ASSERT_NE(other, nullptr);
  Bytes report = Answer(0x20);
  report[0] = 0x01;  // its report ID
  numbered.QueueInput(report);
  win::DWORD count = 0;
  ASSERT_TRUE(win::ReadFile(other, buffer, 65, &count, &ReadOverlapped));
  EXPECT_EQ(count, 64u);
  EXPECT_EQ(Received(64), report);
  win::CloseHandle(other);
}

TEST_F(Exchange, ClosingAHandleEndsItsPendingReadAborted) {
  win::DWORD count = 0;
  ASSERT_FALSE(win::ReadFile(handle, buffer, 65, &count, &ReadOverlapped));
  EXPECT_TRUE(win::CloseHandle(handle));
  handle = nullptr;
  EXPECT_EQ(ReadOverlapped.Internal, win_common::kStatusCancelled);
  EXPECT_EQ(win::WaitForSingleObject(ReadEvent, 0), win::WAIT_OBJECT_0);
  device->QueueInput(Answer(0x01));
  linux_win::SleepMs(10);
  EXPECT_EQ(buffer[0], 0xEE);
}

// The tick count wraps every 49.7 days; a receive that spans the wrap still waits its full limit.
TEST(ExchangeAcrossTheWrap, TimesOutAfterItsLimitNotAtTheWrap) {
  FakeHidrawBed bed;
  bed.Plug(kBootloader);
  const win::DWORD now = static_cast<win::DWORD>(linux_win::MonotonicMs());
  linux_win::LinuxSystem system(0xFFFFFFFFu - 40u - now);
  win::InstallSystem(&system);
  PrepareReportChannel();
  win::HANDLE handle = FindHidDevice(BootloaderVid, BootloaderPid);
  ASSERT_NE(handle, nullptr);

  std::uint8_t buffer[65];
  const win::DWORD start = win::GetTickCount();
  ASSERT_GT(start, 0xFFFFFFFFu - 100u);
  const ReadResult result = ReadReport(handle, buffer, sizeof buffer, start, 150, true);
  const win::DWORD end = win::GetTickCount();
  EXPECT_EQ(result.outcome, ReadOutcome::TimedOut);
  EXPECT_LT(end, start);  // it wrapped
  EXPECT_GT(static_cast<win::DWORD>(end - start), 150u);
  win::CloseHandle(handle);
  win::InstallSystem(nullptr);
}

// Two programs on one controller would mix their reports in one bootloader: the handle that
// transfers first holds the node until it is closed, and another handle's transfer is refused
// before anything reaches the device. (Two handles of one process stand for two programs here:
// each is an open node of its own.)
TEST_F(Exchange, TheFirstHandleToTransferHoldsTheNodeUntilItIsClosed) {
  std::uint8_t request[65] = {0x00, 0xA4, 0x00, 0x00, 0x00, 0x01};
  const win::HANDLE other = FindHidDevice(BootloaderVid, BootloaderPid);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(WriteReport(handle, request, sizeof request));

  win::DWORD count = 0;
  win::OVERLAPPED record{};
  EXPECT_EQ(Last(win::WriteFile(other, request, sizeof request, &count, &record)),
            (Outcome{win::FALSE, win::ERROR_SHARING_VIOLATION}));
  EXPECT_EQ(Last(win::ReadFile(other, buffer, sizeof buffer, &count, &record)),
            (Outcome{win::FALSE, win::ERROR_SHARING_VIOLATION}));
  EXPECT_EQ(device->Writes().size(), 1u);

  win::CloseHandle(handle);
  handle = other;
  EXPECT_TRUE(WriteReport(handle, request, sizeof request));
  EXPECT_EQ(device->Writes().size(), 2u);
}

}  // namespace
}  // namespace linux_test
