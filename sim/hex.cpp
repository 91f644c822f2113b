/*
 * Turns bytes into hex text by table lookup and back by digit arithmetic; FromHex relies on
 * HexDigitValue, whose -1 marks a character that is no digit.
 */
#include "sim/hex.h"

namespace sim {

namespace {
constexpr char kDigits[] = "0123456789abcdef";
}  // namespace

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

std::string ToHex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> FromHex(std::string_view text) {
  if (text.size() % 2 != 0) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigitValue(text[i]);
    int lo = HexDigitValue(text[i + 1]);
    // Both digits are checked before they are combined, as a -1 would otherwise pass for data:
    // "g0" would give -16, stored as 0xf0.
    if (hi < 0 || lo < 0) {
      return std::nullopt;
    }
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

std::string Hex16(std::uint16_t value) {
  std::string out(4, '0');
  // Filled from the last digit back, lowest four bits first, so leading zeros stay: 0x2f gives
  // "002f".
  for (int i = 3; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[value & 0x0F];
    value = static_cast<std::uint16_t>(value >> 4);
  }
  return out;
}

}  // namespace sim
