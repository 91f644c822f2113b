// Feeds any line to the device-model bridge's answer parser and to the quoting of a model's text
// in messages.
//
// Input: the line, as a model might send it (any bytes, NUL and line breaks included). A line the
// parser accepts must say the same again when written back in the protocol's own form; a quoted
// excerpt must be short and printable whatever the line holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/external_model.h"
#include "sim/hex.h"

namespace {

std::string LineOf(const sim::ModelAnswer& answer) {
  const std::string delay = std::to_string(answer.delayMs);
  switch (answer.kind) {
    case sim::ModelAnswer::Kind::Plug: {
      std::string line = "plug " + delay + " " + answer.id + " " + sim::Hex16(answer.vid) + " " +
                         sim::Hex16(answer.pid);
      if (answer.usb) {
        line += " usb " + sim::Hex16(answer.usb->vid) + " " + sim::Hex16(answer.usb->pid);
      }
      return line;
    }
    case sim::ModelAnswer::Kind::Unplug:
      return "unplug " + delay + " " + answer.id;
    case sim::ModelAnswer::Kind::In:
      return answer.report.empty()
                 ? "in " + delay + " " + answer.id
                 : "in " + delay + " " + answer.id + " " + sim::ToHex(answer.report);
  }
  return {};
}

bool Same(const sim::ModelAnswer& a, const sim::ModelAnswer& b) {
  const bool sameUsb = a.usb.has_value() == b.usb.has_value() &&
                       (!a.usb || (a.usb->vid == b.usb->vid && a.usb->pid == b.usb->pid));
  return a.kind == b.kind && a.delayMs == b.delayMs && a.id == b.id && a.vid == b.vid &&
         a.pid == b.pid && sameUsb && a.report == b.report;
}

void CheckExcerpt(std::string_view text) {
  const std::string quoted = sim::QuotedExcerpt(text);
  // Every byte at most four characters, two quotes, and the length note of a cut text.
  if (quoted.size() > 4 * sim::kExcerptBytes + 2 + 32) {
    std::abort();
  }
  for (char c : quoted) {
    if (c < 0x20 || c > 0x7E) {
      std::abort();
    }
  }
  // The text itself is written between the first two unescaped quotes, nothing outside them
  // but the note.
  if (quoted.front() != '"' || quoted.find('"', 1) == std::string::npos) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  CheckExcerpt(line);
  const std::optional<sim::ModelAnswer> answer = sim::ParseAnswerLine(line);
  if (!answer) {
    return 0;
  }
  if (answer->id.empty() || answer->id.size() > size) {
    std::abort();
  }
  const std::string again = LineOf(*answer);
  const std::optional<sim::ModelAnswer> reread = sim::ParseAnswerLine(again);
  if (!reread || !Same(*answer, *reread)) {
    std::abort();
  }
  return 0;
}
