/*
 * Turns bytes into hex text and back, builds and sums 65-byte reports by hand, and keeps what is
 * posted through the sink. Bytes parses what SpacedHex prints, so a report from a failure message
 * can go back into a test. Request leaves whatever it does not set at zero, and ReportChecksum
 * passes over the first byte of such a report. RecordingSink stores a copy of each record, from
 * which InterfaceName can later read the name.
 */
#include "tests/support/support.h"

#include <cstring>
#include <stdexcept>

#include "sim/hex.h"

namespace testing_support {

std::string SpacedHex(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) {
      out.push_back(' ');
    }
    out += sim::ToHex(bytes.subspan(i, 1));
  }
  return out;
}

std::vector<std::uint8_t> Bytes(const std::string& hex) {
  std::vector<std::uint8_t> out;
  int high = -1;
  for (char c : hex) {
    // A space is skipped only between bytes: "a4 00" parses, while "a 4" throws at the space.
    if (c == ' ' && high < 0) {
      continue;
    }
    const int v = sim::HexDigitValue(c);
    if (v < 0) {
      throw std::invalid_argument("not hex: " + hex);
    }
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) {
    throw std::invalid_argument("odd number of hex digits: " + hex);
  }
  return out;
}

std::uint16_t ReportChecksum(std::span<const std::uint8_t> report) {
  std::uint32_t sum = 0;
  for (std::size_t i = 1; i < 65 && i < report.size(); ++i) {
    sum += report[i];
  }
  return static_cast<std::uint16_t>(sum);
}

std::vector<std::uint8_t> Request(std::uint32_t code, std::uint32_t number,
                                  std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> r(65, 0);
  PutLe32(r, 1, code);
  PutLe32(r, 5, number);
  // At most 56 payload bytes fit (65 - 9); the rest is dropped without an error.
  for (std::size_t i = 0; i < payload.size() && 9 + i < r.size(); ++i) {
    r[9 + i] = payload[i];
  }
  return r;
}

void RecordingSink::PostMessageBytes(win::HWND hwnd, win::UINT msg, win::WPARAM wParam,
                                     const void* record, std::size_t size) {
  Message m{hwnd, msg, wParam, {}};
  if (record != nullptr) {
    const auto* p = static_cast<const std::uint8_t*>(record);
    m.record.assign(p, p + size);
  }
  messages.push_back(std::move(m));
}

std::string InterfaceName(const std::vector<std::uint8_t>& record) {
  const std::size_t at = offsetof(win::DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
  if (record.size() <= at) {
    return {};
  }
  const char* name = reinterpret_cast<const char*>(record.data() + at);
  // The record's size bounds the search, so a name without a terminator ends with the record.
  return std::string(name, strnlen(name, record.size() - at));
}

}  // namespace testing_support
