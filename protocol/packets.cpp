/*
 * Holds the request buffer, the response buffer and the conversation state that the exchange code
 * shares, and turns report fields into little-endian bytes and back, whatever the byte order of
 * the host.
 */
#include "protocol/packets.h"

std::array<std::uint8_t, ReportLength> ReportBuffer{};
std::array<std::uint8_t, ResponseAreaLength> ResponseBuffer{};
ProtocolStateRecord ProtocolState;

std::uint16_t PacketChecksum(const std::uint8_t* bytes, int length) {
  std::uint32_t sum = 0;
  for (int i = 0; i < length; ++i) {
    sum += bytes[i];
  }
  return static_cast<std::uint16_t>(sum);
}

void BeginPacket(std::uint32_t code) {
  ReportBuffer.fill(0);
  PutU32(&ReportBuffer[ReportCodeOffset], code);
  PutU32(&ReportBuffer[ReportNumberOffset], static_cast<std::uint32_t>(ProtocolState.PacketNumber));
  // Request 3 leaves the counter at 4, the number its answer must carry.
  ++ProtocolState.PacketNumber;
}

void PutU32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

std::uint32_t GetU32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::uint16_t GetU16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}
