// Turning a built ReportBuffer into a validated response.
#pragma once

#include <cstdint>

// Records the packet's checksum and writes ReportBuffer to DeviceHandle.
bool SendPacket();
// Reads reports until one carries PacketNumber, then accepts it by its echoed checksum, within
// the limit of CurrentCommand (20000 ms while writing the application, else 5000 ms).
bool ReceiveResponse();
// One CmdSync exchange.
bool SendSync();
// One exchange of a packet that carries only code; sets CurrentCommand to code.
bool SendCommand(std::uint32_t code);
