#include "platform/programs/cli/cli_text.h"

#include <algorithm>
#include <cstdio>

namespace cli {

std::string JsonString(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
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
