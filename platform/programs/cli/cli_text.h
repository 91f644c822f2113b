// How updater-cli puts things on a line: JSON objects one a line, the bar drawn in place to the
// terminal's width, and lines kept within a width. Pure: no terminal, no device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cli {

// The width a line is kept within when nothing better is known.
inline constexpr int kDefaultColumns = 80;

// text as a JSON string, quotes included, valid UTF-8 whatever text holds: a well-formed UTF-8
// sequence passes as it is, every byte of one that is not (a device's serial number in another
// encoding) becomes U+FFFD, each control character an escape.
std::string JsonString(std::string_view text);

// text as a terminal may be given it, on one line: a control character (a newline, an escape that
// would start a terminal's control sequence, the C1 controls) and every byte that is no part of a
// well-formed UTF-8 sequence are written as \xNN; the rest passes as it is (a backslash too: a
// Windows device path shows as it is to be typed). For what a device or a command line hands the
// program (a serial number, a --device text).
std::string Printable(std::string_view text);

// One JSON object built field by field, in the order given: {"a":1,"b":"x"}.
class JsonObject {
 public:
  JsonObject& Text(std::string_view name, std::string_view value);
  JsonObject& Number(std::string_view name, long long value);
  JsonObject& Flag(std::string_view name, bool value);
  // A text that may be missing: null then.
  JsonObject& TextOrNull(std::string_view name, const std::optional<std::string>& value);
  std::string Line() const { return body_ + "}"; }

 private:
  void Name(std::string_view name);
  std::string body_ = "{";
};

// The bar drawn in place, "[#####.....] 42%", as wide as a terminal of this many columns takes
// without its cursor wrapping to the next line (one column stays free); only the percentage where
// not even a short bar fits. percent is clamped to 0..100.
std::string ProgressBarText(int percent, int columns);

// "program: text" when it fits in columns; text alone when only that fits; else text cut at a
// word within columns with "..." after it.
std::string FitLine(std::string_view program, std::string_view text, int columns);

// The percentage of the run that step of total is, 0..100 (0 for a total of 0 or less).
int PercentOf(int step, int total);

}  // namespace cli
