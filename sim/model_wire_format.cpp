/*
 * Reads the answer lines of a device model and writes the request lines sent to it.
 * ParseAnswerLine cuts a line at its spaces, checks the delay and id that every kind of answer
 * carries, then picks the kind by the first word and the field count. A line that fails at any
 * step gives nullopt, not a partial answer. Nothing keeps state between calls.
 */
#include "sim/model_wire_format.h"

#include <charconv>
#include <vector>

#include "sim/hex.h"

namespace sim {

namespace {

// Each space ends a field, so two in a row give an empty one, and "in 5 pad " has four fields, the
// last empty. The views point into the text of line and must not outlive it.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at <= line.size()) {
    std::size_t space = line.find(' ', at);
    if (space == std::string_view::npos) {
      space = line.size();
    }
    out.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  return out;
}

bool ParseDelay(std::string_view text, std::uint32_t& out) {
  if (text.empty()) {
    return false;
  }
  // from_chars takes no sign or leading space and fails on a value past 32 bits; the end check
  // refuses a tail, as in "12ms".
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ValidId(std::string_view id) {
  if (id.empty()) {
    return false;
  }
  for (char c : id) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) {
      return false;
    }
  }
  return true;
}

bool ParseId16(std::string_view text, std::uint16_t& out) {
  if (text.size() != 4) {
    return false;
  }
  auto bytes = FromHex(text);
  if (!bytes) {
    return false;
  }
  // High byte first: "12ab" gives 0x12 << 8 | 0xab, which is 0x12ab.
  out = static_cast<std::uint16_t>((*bytes)[0] << 8 | (*bytes)[1]);
  return true;
}

}  // namespace

std::string QuotedExcerpt(std::string_view text) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string quoted = "\"";
  for (std::size_t i = 0; i < text.size() && i < kExcerptBytes; ++i) {
    // Unsigned, so that 0xE9 >> 4 is 14 and not a negative index into Digits; the byte comes out
    // as \xe9.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      quoted += static_cast<char>(byte);
    } else {
      quoted += "\\x";
      quoted += Digits[byte >> 4];
      quoted += Digits[byte & 0x0F];
    }
  }
  quoted += '"';
  if (text.size() > kExcerptBytes) {
    quoted += "... (" + std::to_string(text.size()) + " bytes)";
  }
  return quoted;
}

std::optional<ModelAnswer> ParseAnswerLine(std::string_view line) {
  const std::vector<std::string_view> f = Fields(line);
  std::uint32_t delay = 0;
  if (f.size() < 3 || !ParseDelay(f[1], delay) || !ValidId(f[2])) {
    return std::nullopt;
  }
  const std::string id(f[2]);
  // Five fields are a plain plug; eight add the word usb and a second vid and pid.
  if (f[0] == "plug" && (f.size() == 5 || f.size() == 8)) {
    std::uint16_t vid = 0, pid = 0;
    if (!ParseId16(f[3], vid) || !ParseId16(f[4], pid)) {
      return std::nullopt;
    }
    std::optional<UsbIdentity> usb;
    if (f.size() == 8) {
      UsbIdentity u;
      if (f[5] != "usb" || !ParseId16(f[6], u.vid) || !ParseId16(f[7], u.pid)) {
        return std::nullopt;
      }
      usb = u;
    }
    return ModelAnswer::Plug(delay, id, vid, pid, usb);
  }
  if (f[0] == "unplug" && f.size() == 3) {
    return ModelAnswer::Unplug(delay, id);
  }
  if (f[0] == "in" && (f.size() == 3 || f.size() == 4)) {
    // A report may be empty: the read then completes with no bytes.
    auto bytes = f.size() == 4 ? FromHex(f[3]) : std::make_optional(std::vector<std::uint8_t>{});
    if (!bytes) {
      return std::nullopt;
    }
    return ModelAnswer::In(delay, id, std::move(*bytes));
  }
  return std::nullopt;
}

std::string HelloLine(std::uint64_t t) {
  return "hello " + std::to_string(t);
}

std::string OutLine(std::uint64_t t, const std::string& id, std::span<const std::uint8_t> report) {
  return "out " + std::to_string(t) + " " + id + " " + ToHex(report);
}

}  // namespace sim
