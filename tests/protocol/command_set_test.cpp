/*
 * Checks the commands against a simulated controller: the exact report each one writes, the fields
 * read from its answer, and the state left when a conversation ends. A test opens the controller,
 * sets the shared ProtocolState, runs the command and then compares the received reports, the
 * recorded calls and that state. Where calls are counted, calls_ is cleared after the setup, so
 * that only the code under test is counted. An answered command moves PacketNumber on by two, one
 * for the request and one for its answer; StartApplication awaits no answer and moves it by one.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "device/device_handle.h"
#include "protocol/command_exchange.h"
#include "protocol/command_set.h"
#include "protocol/packets.h"
#include "protocol_world.h"

namespace {

// A 65-byte report: code in bytes 1-4, number in bytes 5-8, 32-bit payload words from byte 9.
Bytes Packet(std::uint32_t code, std::uint32_t number, std::vector<std::uint32_t> words = {}) {
  Bytes bytes(ReportLength, 0);
  PutU32(&bytes[1], code);
  PutU32(&bytes[5], number);
  // Word i starts at byte 9 + 4 * i, so 14 words fill the report exactly: the last takes bytes 61
  // to 64. Nothing checks the count, and a fifteenth would be written past the end.
  for (std::size_t i = 0; i < words.size(); ++i) {
    PutU32(&bytes[9 + 4 * i], words[i]);
  }
  return bytes;
}

struct PacketCase {
  const char* name;
  // Kept as a callable because the table is built before any test has opened a controller; the
  // command must run inside the test body.
  std::function<bool()> send;
  Bytes expected;  // with PacketNumber 5 when the packet is built
  friend void PrintTo(const PacketCase& c, std::ostream* os) { *os << c.name; }
};

class CommandPacket : public ProtocolWorld, public ::testing::WithParamInterface<PacketCase> {};

TEST_P(CommandPacket, CarriesExactlyItsFields) {
  sim::ControllerOptions options;
  options.bootloaderVersion = 34;
  OpenController(options);
  // Leftovers of an earlier packet must not show through.
  ReportBuffer.fill(0xEE);
  ProtocolState.PacketNumber = 5;
  // The result is dropped on purpose: this test judges only what was written, not how the exchange
  // ended.
  GetParam().send();
  const std::vector<Bytes> out = Written();
  ASSERT_EQ(out.size(), 1u);
  // Compares the whole report, so the bytes behind a command's last field must be zero as well.
  EXPECT_EQ(out[0], GetParam().expected);
  // The checksum covers the 64 bytes from index 1; byte 0 stays outside it.
  EXPECT_EQ(ProtocolState.SentChecksum,
            PacketChecksum(GetParam().expected.data() + 1, ReportLength - 1));
}

// QueryChecksum needs somewhere to store its result. At namespace scope the table's lambda can
// name it without a capture, and it is still alive when the test runs.
std::uint16_t ignoredChecksum = 0;

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, CommandPacket,
    ::testing::Values(PacketCase{"Sync", [] { return SendSync(); }, Packet(CmdSync, 5, {5})},
                      PacketCase{"QueryVersion", [] { return SendCommand(CmdQueryVersion); },
                                 Packet(CmdQueryVersion, 5)},
                      PacketCase{"QueryDeviceId", [] { return SendCommand(CmdQueryDeviceId); },
                                 Packet(CmdQueryDeviceId, 5)},
                      PacketCase{"QueryConfig", [] { return SendCommand(CmdQueryConfig); },
                                 Packet(CmdQueryConfig, 5)},
                      PacketCase{"QueryChecksum",
                                 [] { return QueryChecksum(0x00001800, 21140, ignoredChecksum); },
                                 Packet(CmdQueryChecksum, 5, {0x00001800, 21140})},
                      PacketCase{"StartApplication", [] { return StartApplication(); },
                                 Packet(CmdStartApplication, 5)}),
    [](const ::testing::TestParamInfo<PacketCase>& info) { return info.param.name; });

TEST_F(ProtocolWorld, SyncNumberedOneHasChecksumA6) {
  OpenController();
  ASSERT_TRUE(SendSync());
  const std::vector<Bytes> out = Written();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], Packet(CmdSync, 1, {1}));
  EXPECT_EQ(ProtocolState.SentChecksum, 0xA6);
  EXPECT_EQ(ProtocolState.PacketNumber, 3);
}

// Each answer is checked before the next command, because all of them arrive in the same
// ResponseBuffer.
TEST_F(ProtocolWorld, QueryCommandsReadTheirFieldsFromTheAcceptedAnswer) {
  sim::ControllerOptions options;
  options.bootloaderVersion = 37;
  options.deviceId = 0xA1B2C3D4;
  options.config0 = 0x11223344;
  options.config1 = 0x55667788;
  OpenController(options);
  ASSERT_TRUE(SendCommand(CmdQueryVersion));
  EXPECT_EQ(ResponseBuffer[9], 37);
  ASSERT_TRUE(SendCommand(CmdQueryDeviceId));
  EXPECT_EQ(GetU32(&ResponseBuffer[9]), 0xA1B2C3D4u);
  ASSERT_TRUE(SendCommand(CmdQueryConfig));
  EXPECT_EQ(GetU32(&ResponseBuffer[9]), 0x11223344u);
  EXPECT_EQ(GetU32(&ResponseBuffer[13]), 0x55667788u);
  // The three requests were numbered 1, 3 and 5 and their answers 2, 4 and 6, which leaves 7 for
  // the next packet.
  EXPECT_EQ(ProtocolState.PacketNumber, 7);
}

TEST_F(ProtocolWorld, QueryChecksumStoresTheDeviceChecksumOnlyOnSuccess) {
  sim::ControllerOptions options;
  options.bootloaderVersion = 34;
  // Hits the second checksum query only: the first must succeed and the second must fail.
  options.faults = {
      sim::Fault{sim::FaultKind::DamagedAnswer, sim::PacketMatch{CmdQueryChecksum, 2}}};
  OpenController(options);
  // SendCommand puts its own code into CurrentCommand, but QueryChecksum must leave the value
  // alone: the answer limit follows it, and a query during programming needs the longer one.
  ProtocolState.CurrentCommand = CmdWriteApplication;

  // Nothing written yet: sixteen bytes of erased flash.
  std::uint16_t checksum = 0x1234;
  ASSERT_TRUE(QueryChecksum(0x1000, 16, checksum));
  // The device's checksum is a plain sum of bytes: 16 * 0xFF = 4080, which fits in 16 bits.
  EXPECT_EQ(checksum, 16 * 0xFF);
  EXPECT_EQ(ProtocolState.CurrentCommand, CmdWriteApplication);

  // Set back to a value the device would not report here, so that a store on the failing path
  // would show.
  checksum = 0x1234;
  EXPECT_FALSE(QueryChecksum(0x1000, 16, checksum));
  EXPECT_EQ(ProtocolState.LastError, ErrChecksumMismatch);
  EXPECT_EQ(checksum, 0x1234);
  EXPECT_EQ(ProtocolState.CurrentCommand, CmdWriteApplication);
}

TEST_F(ProtocolWorld, QueryChecksumWaitsWithTheProgrammingLimit) {
  sim::ControllerOptions options;
  options.bootloaderVersion = 34;
  // 15000 ms lies between the two limits: the query passes under the 20000 ms of programming and
  // would time out under the ordinary 5000 ms.
  options.faults = {sim::Fault{sim::FaultKind::LateAnswer, sim::PacketMatch{}, 15000}};
  OpenController(options);
  ProtocolState.CurrentCommand = CmdWriteApplication;
  std::uint16_t checksum = 0;
  EXPECT_TRUE(QueryChecksum(0, 1, checksum));
}

TEST_F(ProtocolWorld, StartApplicationReadsNothing) {
  OpenController();
  calls_.Clear();
  ProtocolState.PacketNumber = 9;
  EXPECT_TRUE(StartApplication());
  EXPECT_EQ(ProtocolState.PacketNumber, 10);
  EXPECT_EQ(calls_.Count("ReadFile"), 0);
  EXPECT_EQ(driver_.ControllerStatsOf("pad").startApplicationCount, 1);
}

TEST_F(ProtocolWorld, StartApplicationToADeviceThatWentFailsQuietly) {
  OpenController();
  driver_.Unplug("pad");
  ProtocolState.PacketNumber = 3;
  EXPECT_FALSE(StartApplication());
  // The number is used up even though the write failed, and LastError stays 0: the false result is
  // the only sign of the failure.
  EXPECT_EQ(ProtocolState.PacketNumber, 4);
  EXPECT_EQ(ProtocolState.LastError, 0);
  EXPECT_TRUE(Written().empty());
}

// Disconnect in each state of the handle and of Connected.
enum class HandleKind { Open, None, Invalid };

struct DisconnectCase {
  const char* name;
  HandleKind handle;
  bool connected;
  bool startAttempted;      // StartApplication ran
  bool startPacketWritten;  // and its packet reached the device
  friend void PrintTo(const DisconnectCase& c, std::ostream* os) { *os << c.name; }
};

class DisconnectState : public ProtocolWorld,
                        public ::testing::WithParamInterface<DisconnectCase> {};

TEST_P(DisconnectState, EndsTheConversation) {
  const DisconnectCase& c = GetParam();
  OpenController();
  // Kept because DeviceHandle is overwritten below. The real handle is closed first in those
  // cases, so the count of open handles at the end speaks for Disconnect alone.
  win::HANDLE opened = DeviceHandle;
  switch (c.handle) {
    case HandleKind::Open:
      break;
    case HandleKind::None:
      CloseDeviceHandle(opened);
      DeviceHandle = nullptr;
      break;
    case HandleKind::Invalid:
      CloseDeviceHandle(opened);
      DeviceHandle = win::INVALID_HANDLE_VALUE;
      break;
  }
  // Each value differs from what a reset would give, so the checks below can tell the fields
  // Disconnect resets from those it must keep.
  ProtocolState.PacketNumber = 11;
  ProtocolState.Connected = c.connected;
  ProtocolState.CurrentCommand = CmdWriteApplication;
  ProtocolState.LastError = ErrChecksumMismatch;
  ProtocolState.BootloaderVersion = 36;
  ProtocolState.DeviceId = 0x4A21;
  ProtocolState.Config0 = 1;
  ProtocolState.Config1 = 2;
  calls_.Clear();

  Disconnect();

  EXPECT_EQ(DeviceHandle, win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(ProtocolState.PacketNumber, 1);
  EXPECT_FALSE(ProtocolState.Connected);
  EXPECT_EQ(ProtocolState.CurrentCommand, CmdWriteApplication);
  EXPECT_EQ(ProtocolState.BootloaderVersion, 36);
  EXPECT_EQ(ProtocolState.DeviceId, 0x4A21u);
  EXPECT_EQ(ProtocolState.Config0, 1u);
  EXPECT_EQ(ProtocolState.Config1, 2u);
  // Attempting the start packet clears LastError, even when the write fails; without an attempt
  // the earlier error survives.
  EXPECT_EQ(ProtocolState.LastError, c.startAttempted ? 0 : ErrChecksumMismatch);
  EXPECT_EQ(calls_.Count("WriteFile"), c.startAttempted ? 1 : 0);

  const std::vector<Bytes> out = Written();
  if (c.startPacketWritten) {
    ASSERT_EQ(out.size(), 1u);
    // Number 11 proves the order inside Disconnect: the start packet is built before PacketNumber
    // goes back to 1.
    EXPECT_EQ(out[0], Packet(CmdStartApplication, 11));
  } else {
    EXPECT_TRUE(out.empty());
  }
  EXPECT_EQ(calls_.Count("ReadFile"), 0);
  // Neither a null nor an invalid handle may be passed to CloseHandle.
  EXPECT_EQ(calls_.Count("CloseHandle"), c.handle == HandleKind::Open ? 1 : 0);
  EXPECT_EQ(driver_.system().OpenDeviceHandles(), 0);
  EXPECT_EQ(driver_.system().InvalidCloses(), 0);
}

// The start packet depends on Connected and on the handle not being INVALID_HANDLE_VALUE. Null
// does not stop the attempt, so NoneConnected counts one WriteFile call while the device receives
// nothing.
INSTANTIATE_TEST_SUITE_P(
    EveryState, DisconnectState,
    ::testing::Values(DisconnectCase{"OpenConnected", HandleKind::Open, true, true, true},
                      DisconnectCase{"OpenNotConnected", HandleKind::Open, false, false, false},
                      // The start packet is attempted, but there is nothing to write it to.
                      DisconnectCase{"NoneConnected", HandleKind::None, true, true, false},
                      DisconnectCase{"NoneNotConnected", HandleKind::None, false, false, false},
                      DisconnectCase{"InvalidConnected", HandleKind::Invalid, true, false, false},
                      DisconnectCase{"InvalidNotConnected", HandleKind::Invalid, false, false,
                                     false}),
    [](const ::testing::TestParamInfo<DisconnectCase>& info) { return info.param.name; });

TEST_F(ProtocolWorld, DisconnectTwiceClosesOnceAndOnlyResetsTheState) {
  OpenController();
  ProtocolState.Connected = true;
  Disconnect();
  ASSERT_EQ(Written().size(), 1u);
  ProtocolState.PacketNumber = 6;
  // Connected is set again so that only the invalid handle left by the first call can hold back a
  // second start packet.
  ProtocolState.Connected = true;
  calls_.Clear();
  Disconnect();
  EXPECT_EQ(Written().size(), 1u);
  EXPECT_EQ(calls_.Count("CloseHandle"), 0);
  EXPECT_EQ(calls_.Count("WriteFile"), 0);
  EXPECT_EQ(DeviceHandle, win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(ProtocolState.PacketNumber, 1);
  EXPECT_FALSE(ProtocolState.Connected);
}

TEST_F(ProtocolWorld, DisconnectedControllerStartsItsApplication) {
  OpenController();
  ProtocolState.Connected = true;
  Disconnect();
  // The bootloader goes and the controller comes back in normal mode.
  driver_.clock().Advance(600);
  EXPECT_EQ(FindHidDevice(BootloaderVid, BootloaderPid), nullptr);
  // FindHidDevice returns the device already opened, or null when there is none, so the caller has
  // to close what it gets.
  win::HANDLE pad = FindHidDevice(PadVid, PadPid);
  EXPECT_NE(pad, nullptr);
  CloseDeviceHandle(pad);
}

}  // namespace
