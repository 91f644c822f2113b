// Turning a built ReportBuffer into a validated response.
#pragma once

#include <cstdint>

#include "platform/win/win_api.h"
#include "protocol/packets.h"

// Writing the application erases and programs flash, which takes the device far longer to answer
// than a query.
constexpr win::DWORD ProgrammingLimitMs = 20000;
constexpr win::DWORD CommandLimitMs = 5000;

// How long ReceiveResponse waits for the answer while command is the command in progress.
constexpr win::DWORD ExchangeLimitMs(std::uint32_t command) {
  return command == CmdWriteApplication ? ProgrammingLimitMs : CommandLimitMs;
}

// Records the packet's checksum and writes ReportBuffer to DeviceHandle.
bool SendPacket();
// Reads reports until one carries PacketNumber, then accepts it by its echoed checksum, within
// ExchangeLimitMs(CurrentCommand).
bool ReceiveResponse();
// One CmdSync exchange.
bool SendSync();
// One exchange of a packet that carries only code; sets CurrentCommand to code.
bool SendCommand(std::uint32_t code);
