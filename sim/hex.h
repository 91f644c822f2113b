// Bytes as the trace and the device-model protocol write them: two lower-case hex digits a byte,
// no separators. The emulated machine reads its digits here and never through the updater's own
// HEX reader (image/): the machine is what the updater is judged against, and a digit that both
// misread alike would never be noticed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

std::string ToHex(std::span<const std::uint8_t> bytes);
// The bytes of an even-length run of hex digits (either case); nullopt for anything else.
std::optional<std::vector<std::uint8_t>> FromHex(std::string_view text);
// The value of one hex digit (either case); -1 for any other character.
int HexDigitValue(char c);
// Four hex digits of a 16-bit ID, lower case.
std::string Hex16(std::uint16_t value);

}  // namespace sim
