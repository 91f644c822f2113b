// Turning the Intel HEX lines embedded in the window (Memo1) into one contiguous byte image.
#pragma once

#include <cstdint>
#include <string>

bool ParseHexImage(std::uint32_t capacity, std::uint8_t* buffer, std::uint32_t& startAddress,
                   std::uint32_t& length);
// The characters at position..position+width-1 of line read as hexadecimal (width 2 or 4).
std::uint32_t HexField(const std::string& line, int position, int width);
