/*
 * Takes a device interface path apart into kind, vendor, product and instance, accepting it only
 * if every part has the exact expected form. The text is folded to one case first, then split at
 * '#' into prefix, IDs, instance and class GUID; prefix and GUID must agree on the kind, which in
 * turn decides what instance names are allowed.
 */
#include "platform/win/linux/device_paths.h"

#include <cctype>
#include <charconv>
#include <vector>

namespace linux_win {

namespace {

using win_common::kHidGuidText;
using win_common::kUsbGuidText;

// The parts are views into text, which must outlive them. Empty parts are kept, so three
// separators always give four parts.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::optional<std::uint16_t> ParseHex4(std::string_view digits) {
  if (digits.size() != 4) {
    return std::nullopt;
  }
  std::uint16_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + 4, value, 16);
  // from_chars stops quietly at the first character that is not a hex digit: "12g4" parses as 0x12
  // with end after two characters, so end has to be checked as well.
  if (error != std::errc() || end != digits.data() + 4) {
    return std::nullopt;
  }
  return value;
}

// The instance is looked up by name in sysfs, so it must stay a plain name: "hidrawN" for HID
// interfaces, digits, dots and dashes for USB devices ("1-1.4"); never a path.
bool ValidInstance(InterfaceKind kind, std::string_view instance) {
  if (kind == InterfaceKind::Hid) {
    constexpr std::string_view prefix = "hidraw";
    // The size test demands at least one character after the prefix, so a bare "hidraw" fails.
    if (instance.size() <= prefix.size() || instance.substr(0, prefix.size()) != prefix) {
      return false;
    }
    for (char c : instance.substr(prefix.size())) {
      if (!std::isdigit(static_cast<unsigned char>(c))) {
        return false;
      }
    }
    return true;
  }
  if (instance.empty() || !std::isdigit(static_cast<unsigned char>(instance.front()))) {
    return false;
  }
  for (char c : instance) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<InterfacePath> ParseInterfacePath(std::string_view text) {
  // Kept in a named variable because parts points into it until the end of the function.
  const std::string lower = win_common::FoldCase(text);
  const std::vector<std::string_view> parts = Split(lower, '#');
  if (parts.size() != 4) {
    return std::nullopt;
  }
  InterfacePath path;
  if (parts[0] == "\\\\?\\hid" && parts[3] == kHidGuidText) {
    path.kind = InterfaceKind::Hid;
  } else if (parts[0] == "\\\\?\\usb" && parts[3] == kUsbGuidText) {
    path.kind = InterfaceKind::Usb;
  } else {
    return std::nullopt;
  }
  const std::string_view ids = parts[1];
  // 17 is 4 for "vid_", 4 digits, 5 for "&pid_" and 4 digits; testing it first keeps the fixed
  // offsets below in range.
  if (ids.size() != 17 || ids.substr(0, 4) != "vid_" || ids.substr(8, 5) != "&pid_") {
    return std::nullopt;
  }
  const auto vendor = ParseHex4(ids.substr(4, 4));
  const auto product = ParseHex4(ids.substr(13, 4));
  if (!vendor || !product || !ValidInstance(path.kind, parts[2])) {
    return std::nullopt;
  }
  path.vendorId = *vendor;
  path.productId = *product;
  path.instance = std::string(parts[2]);
  return path;
}

}  // namespace linux_win
