#include "platform/programs/cli/cli_text.h"

#include <algorithm>
#include <cstdio>

namespace cli {

namespace {

// The length of the well-formed UTF-8 sequence of two bytes or more that starts at text[at]; 0
// when none starts there (a stray continuation byte, an overlong form, a surrogate, a code point
// above U+10FFFF, a sequence cut short).
std::size_t MultibyteAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (text.size() - at < length || byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) {
      return 0;
    }
  }
  return length;
}

// U+0080 to U+009F: the C1 controls (0xC2 0x9B is a terminal's control sequence introducer).
bool IsC1Control(std::string_view sequence) {
  return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
         static_cast<unsigned char>(sequence[1]) < 0xA0;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += text[at];
      ++at;
      continue;
    }
    const std::size_t length = byte >= 0x80 ? MultibyteAt(text, at) : 0;
    if (length > 0 && !IsC1Control(text.substr(at, length))) {
      shown.append(text.substr(at, length));
      at += length;
      continue;
    }
    // A control character, or a byte of no well-formed sequence (each of a C1 control's two).
    const std::size_t escaped = length > 0 ? length : 1;
    for (std::size_t i = 0; i < escaped; ++i) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(text[at + i]));
      shown += hex;
    }
    at += escaped;
  }
  return shown;
}

std::string JsonString(std::string_view text) {
  std::string quoted = "\"";
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      const std::size_t length = MultibyteAt(text, at);
      if (length == 0) {
        quoted += "\\ufffd";
      } else {
        quoted.append(text.substr(at, length));
        at += length - 1;
      }
      continue;
    }
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          quoted += escaped;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

void JsonObject::Name(std::string_view name) {
  if (body_.size() > 1) {
    body_ += ',';
  }
  body_ += JsonString(name);
  body_ += ':';
}

JsonObject& JsonObject::Text(std::string_view name, std::string_view value) {
  Name(name);
  body_ += JsonString(value);
  return *this;
}

JsonObject& JsonObject::Number(std::string_view name, long long value) {
  Name(name);
  body_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Flag(std::string_view name, bool value) {
  Name(name);
  body_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::TextOrNull(std::string_view name, const std::optional<std::string>& value) {
  if (value) {
    return Text(name, *value);
  }
  Name(name);
  body_ += "null";
  return *this;
}

int PercentOf(int step, int total) {
  if (total <= 0) {
    return 0;
  }
  return std::clamp(static_cast<int>(static_cast<long long>(step) * 100 / total), 0, 100);
}

std::string ProgressBarText(int percent, int columns) {
  percent = std::clamp(percent, 0, 100);
  char number[8];
  std::snprintf(number, sizeof number, "%3d%%", percent);
  // The last column stays free: a line that fills it wraps on many terminals, and every redraw
  // would then start a new line.
  const int room = std::max(columns, 1) - 1;
  constexpr int kFrame = 3;      // "[", "] "
  constexpr int kShortest = 10;  // a bar narrower than this shows nothing the number does not
  const int width = room - kFrame - static_cast<int>(std::char_traits<char>::length(number));
  if (width < kShortest) {
    return std::string(number).substr(0, static_cast<std::size_t>(std::max(room, 0)));
  }
  const int filled = percent * width / 100;
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) of a literal added to a string.
  std::string bar = "[";
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '.');
  bar += "] ";
  bar += number;
  return bar;
}

std::string FitLine(std::string_view program, std::string_view text, int columns) {
  const auto room = static_cast<std::size_t>(std::max(columns, 4));
  const std::string whole = std::string(program) + ": " + std::string(text);
  if (whole.size() <= room) {
    return whole;
  }
  if (text.size() <= room) {
    return std::string(text);
  }
  constexpr std::string_view kCut = "...";
  std::string_view kept = text.substr(0, room - kCut.size());
  // At a word, unless the first word alone is longer than the line.
  const std::size_t space = kept.find_last_of(' ');
  if (space != std::string_view::npos && space > 0) {
    kept = kept.substr(0, space);
  }
  return std::string(kept) + std::string(kCut);
}

}  // namespace cli
