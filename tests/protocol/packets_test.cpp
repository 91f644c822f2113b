/*
 * Checks the packet helpers byte by byte: the additive checksum, the little-endian field access,
 * the starting protocol state and the opening of a packet. The checksum cases run as one
 * parameterized test over a table, the rest as plain tests. BeginPacket works on the global
 * ReportBuffer and ProtocolState, so its test sets both first and leaves them changed.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <vector>

#include "protocol/packets.h"

namespace {

struct ChecksumCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  int length;
  std::uint16_t sum;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
  // bytes.
  friend void PrintTo(const ChecksumCase& c, std::ostream* os) { *os << c.name; }
};

class PacketChecksumTest : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(PacketChecksumTest, SumsUnsignedBytesModulo65536) {
  const ChecksumCase& c = GetParam();
  EXPECT_EQ(PacketChecksum(c.bytes.data(), c.length), c.sum);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, PacketChecksumTest,
    ::testing::Values(
        ChecksumCase{"ThreeSmallBytes", {0x01, 0x02, 0x03}, 3, 6},
        // 300 x 255 = 76500, which wraps to 10964.
        ChecksumCase{"WrapsModulo65536", std::vector<std::uint8_t>(300, 0xFF), 300, 0x2AD4},
        // Bytes above 0x7F count as 128..255, never as negative values.
        ChecksumCase{"HighBytesAreUnsigned", {0x80, 0xFF}, 2, 0x17F},
        ChecksumCase{"OnlyTheGivenLength", {0x01, 0x02, 0x03}, 2, 3},
        ChecksumCase{"ZeroLength", {0x01}, 0, 0}, ChecksumCase{"NegativeLength", {0x01}, -5, 0},
        ChecksumCase{"FullReportNeverWraps", std::vector<std::uint8_t>(64, 0xFF), 64, 16320}),
    [](const ::testing::TestParamInfo<ChecksumCase>& info) { return info.param.name; });

TEST(PacketChecksum, SyncPacketNumberedOne) {
  // The sum starts at report[1], leaving out byte 0: 0xA4 + 1 + 1 = 0xA6.
  std::array<std::uint8_t, ReportLength> report{};
  report[1] = 0xA4;
  report[5] = 1;
  report[9] = 1;
  EXPECT_EQ(PacketChecksum(&report[1], ReportLength - 1), 0xA6);
}

TEST(ReportFields, LittleEndian) {
  // The 0xEE bytes on both sides show a write that strays outside the four.
  std::uint8_t bytes[6] = {0xEE, 0, 0, 0, 0, 0xEE};
  PutU32(&bytes[1], 0x12345678u);
  EXPECT_EQ(bytes[0], 0xEE);
  EXPECT_EQ(bytes[1], 0x78);
  EXPECT_EQ(bytes[2], 0x56);
  EXPECT_EQ(bytes[3], 0x34);
  EXPECT_EQ(bytes[4], 0x12);
  EXPECT_EQ(bytes[5], 0xEE);
  EXPECT_EQ(GetU32(&bytes[1]), 0x12345678u);
  EXPECT_EQ(GetU16(&bytes[1]), 0x5678);

  // Every byte has its top bit set, so sign extension while the bytes are joined would spoil the
  // result.
  const std::uint8_t high[4] = {0xFF, 0xFE, 0xFD, 0xFC};
  EXPECT_EQ(GetU32(high), 0xFCFDFEFFu);
  EXPECT_EQ(GetU16(high), 0xFEFF);
}

TEST(ProtocolStateRecord, StartsAsANewConversation) {
  const ProtocolStateRecord fresh;
  EXPECT_EQ(fresh.PacketNumber, 1);
  EXPECT_EQ(fresh.CurrentCommand, 0u);
  EXPECT_EQ(fresh.LastError, 0);
  EXPECT_EQ(fresh.SentChecksum, 0);
  EXPECT_FALSE(fresh.Connected);
  EXPECT_EQ(fresh.BootloaderVersion, 0);
  EXPECT_EQ(fresh.DeviceId, 0u);
  EXPECT_EQ(fresh.Config0, 0u);
  EXPECT_EQ(fresh.Config1, 0u);
}

TEST(BeginPacket, ClearsTheWholeReportAndAdvancesTheNumber) {
  // A nonzero fill makes any byte that BeginPacket fails to clear show up in the comparison.
  ReportBuffer.fill(0x5A);
  ProtocolState.PacketNumber = 0x01020304;
  BeginPacket(0xB1);
  std::array<std::uint8_t, ReportLength> expected{};
  expected[1] = 0xB1;
  // Bytes 5 to 8 hold the number from before the increment, low byte first.
  expected[5] = 0x04;
  expected[6] = 0x03;
  expected[7] = 0x02;
  expected[8] = 0x01;
  EXPECT_EQ(ReportBuffer, expected);
  EXPECT_EQ(ProtocolState.PacketNumber, 0x01020305);
}

}  // namespace
