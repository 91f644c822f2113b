// Small helpers shared by the test programs: bytes as text, bootloader reports built by hand, and
// a message sink that records what a world posts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/win/win_system.h"
#include "sim/little_endian.h"

namespace testing_support {

// "a4 00 01" style: two lower-case digits a byte, separated by spaces (for failure messages).
std::string SpacedHex(std::span<const std::uint8_t> bytes);
// Bytes from hex digits, spaces allowed between bytes; throws std::invalid_argument on anything
// else.
std::vector<std::uint8_t> Bytes(const std::string& hex);

// The emulated machine's little-endian fields (sim/little_endian.h), one reader for models and
// tests.
using sim::Le16;
using sim::Le32;
using sim::PutLe32;

// The 16-bit byte sum of bytes 1-64 of a 65-byte report (the checksum a bootloader echoes).
std::uint16_t ReportChecksum(std::span<const std::uint8_t> report);
// A 65-byte bootloader request: report ID 0, code, packet number, payload from byte 9.
std::vector<std::uint8_t> Request(std::uint32_t code, std::uint32_t number,
                                  std::span<const std::uint8_t> payload = {});

// Records every message a world posts, with a copy of its record.
class RecordingSink : public win::MessageSink {
 public:
  struct Message {
    win::HWND hwnd;
    win::UINT msg;
    win::WPARAM wParam;
    std::vector<std::uint8_t> record;
  };
  void PostMessageBytes(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, const void* record,
                        std::size_t size) override;
  std::vector<Message> messages;
};

// The name carried by a DEV_BROADCAST_DEVICEINTERFACE_A record.
std::string InterfaceName(const std::vector<std::uint8_t>& record);

}  // namespace testing_support
