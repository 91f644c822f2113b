// Command operations that belong to no other part of the protocol, and the end of a conversation.
#pragma once

#include <cstdint>

// One CmdQueryChecksum exchange; stores the device checksum only when it succeeded.
bool QueryChecksum(std::uint32_t startAddress, std::uint32_t length, std::uint16_t& checksum);
// Writes one CmdStartApplication packet; never reads a response.
bool StartApplication();
// Ends the conversation: starts the application when connected, closes DeviceHandle, leaves it
// at INVALID_HANDLE_VALUE, resets PacketNumber and Connected.
void Disconnect();
