// What travels between the tool and the bootloader, and what the tool remembers of the
// conversation.
#pragma once

#include <array>
#include <cstdint>

// Command codes.
constexpr std::uint32_t CmdContinuation = 0x00;
constexpr std::uint32_t CmdWriteApplication = 0xA0;
constexpr std::uint32_t CmdQueryConfig = 0xA2;
constexpr std::uint32_t CmdSync = 0xA4;
constexpr std::uint32_t CmdQueryVersion = 0xA6;
constexpr std::uint32_t CmdSetFlashSize = 0xAA;
constexpr std::uint32_t CmdStartApplication = 0xAB;
constexpr std::uint32_t CmdQueryDeviceId = 0xB1;
constexpr std::uint32_t CmdQueryChecksum = 0xC8;
constexpr std::uint32_t CmdRewind = 0xFF;

// Error codes left in LastError.
constexpr std::int32_t ErrShortRead = -1;
constexpr std::int32_t ErrChecksumMismatch = -2;
constexpr std::int32_t ErrTimeout = -3;

constexpr int ReportLength = 65;
constexpr int ResponseAreaLength = 256;

// Field positions in both reports: command code (output) or echoed checksum (input) from byte 1,
// packet number from byte 5, payload from byte 9.
constexpr int ReportCodeOffset = 1;
constexpr int ResponseChecksumOffset = 1;
constexpr int ReportNumberOffset = 5;
constexpr int ReportPayloadOffset = 9;

// One output report: report ID, command code, packet number, 56-byte payload.
extern std::array<std::uint8_t, ReportLength> ReportBuffer;
// One input report is read into the start of this area.
extern std::array<std::uint8_t, ResponseAreaLength> ResponseBuffer;

struct ProtocolStateRecord {
  std::int32_t PacketNumber = 1;
  std::uint32_t CurrentCommand = 0;
  std::int32_t LastError = 0;
  std::uint16_t SentChecksum = 0;
  bool Connected = false;
  std::uint8_t BootloaderVersion = 0;
  std::uint32_t DeviceId = 0;
  std::uint32_t Config0 = 0;
  std::uint32_t Config1 = 0;
};
extern ProtocolStateRecord ProtocolState;

// Sum of length bytes, each 0..255, modulo 65536; 0 for a length of 0 or less.
std::uint16_t PacketChecksum(const std::uint8_t* bytes, int length);

// Starts a packet: clears ReportBuffer, writes code and PacketNumber into it, and advances
// PacketNumber, which then names the response awaited.
void BeginPacket(std::uint32_t code);

// Little-endian fields of the reports.
void PutU32(std::uint8_t* at, std::uint32_t value);
std::uint32_t GetU32(const std::uint8_t* at);
std::uint16_t GetU16(const std::uint8_t* at);
