// The text lines spoken with a device model in another process: the requests the bridge writes,
// the answer lines it reads, and how a text of the model's is quoted in a message. Plain text
// handling, the same on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/device_model.h"

namespace sim {

// One answer line of the protocol ("plug ...", "unplug ...", "in ..."); nullopt when the line is
// not one. "ok" is not an answer and gives nullopt too.
std::optional<ModelAnswer> ParseAnswerLine(std::string_view line);
// The request lines the bridge writes.
std::string HelloLine(std::uint64_t t);
std::string OutLine(std::uint64_t t, const std::string& id, std::span<const std::uint8_t> report);

// A text of the model's, in quotes, as messages show it: at most kExcerptBytes of it, every byte
// outside printable ASCII (and the quote and the backslash) written as \xNN, and a longer text
// cut with "..." and its length, so that a message stays one short, printable line.
inline constexpr std::size_t kExcerptBytes = 160;
std::string QuotedExcerpt(std::string_view text);

inline constexpr std::size_t kMaxLineBytes = 65536;
inline constexpr std::size_t kMaxAnswersPerExchange = 10000;

}  // namespace sim
