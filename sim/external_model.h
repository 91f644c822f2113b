// The bridge to a device model in another process: the command runs under /bin/sh -c, requests
// go to its standard input and answer lines come from its standard output, one request at a time,
// each answered by any number of lines up to "ok" ("#" lines are comments). A model that exits,
// falls silent or answers anything else leaves the bridge failed, with a message quoting the line.
//
// A model is another program and may misbehave in any way, so the bridge bounds what it takes:
// one time limit for a whole exchange whatever the model sends, at most MaxAnswersPerExchange
// answers and lines of at most MaxLineBytes. The model runs in a process group of its own, which
// ends with the bridge (and at once when the bridge fails), so nothing it started outlives the run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/device_model.h"

namespace sim {

// One answer line of the protocol ("plug ...", "unplug ...", "in ..."); nullopt when the line is
// not one. "ok" is not an answer and gives nullopt too.
std::optional<ModelAnswer> ParseAnswerLine(std::string_view line);
// The request lines the bridge writes.
std::string HelloLine(std::uint64_t t);
std::string OutLine(std::uint64_t t, const std::string& id, std::span<const std::uint8_t> report);

// A text of the model's, in quotes, as messages show it: at most ExcerptBytes of it, every byte
// outside printable ASCII (and the quote and the backslash) written as \xNN, and a longer text
// cut with "..." and its length, so that a message stays one short, printable line.
inline constexpr std::size_t ExcerptBytes = 160;
std::string QuotedExcerpt(std::string_view text);

inline constexpr std::size_t MaxLineBytes = 65536;
inline constexpr std::size_t MaxAnswersPerExchange = 10000;

class ExternalModel : public DeviceModel {
 public:
  // Starts command at once; a command that cannot be started leaves the bridge failed.
  // answerTimeoutMs bounds each whole exchange, from the request to its "ok".
  explicit ExternalModel(std::string command, int answerTimeoutMs = 10000);
  ~ExternalModel() override;
  ExternalModel(const ExternalModel&) = delete;
  ExternalModel& operator=(const ExternalModel&) = delete;

  std::vector<ModelAnswer> Hello(std::uint64_t t, ModelHost& host) override;
  ModelReply Out(std::uint64_t t, const std::string& id,
                 std::span<const std::uint8_t> report) override;
  std::string Failure() const override { return failure_; }

 private:
  // Sends one request and collects its answers up to "ok"; on any fault the bridge fails.
  std::vector<ModelAnswer> Exchange(const std::string& request);
  bool WriteAll(const std::string& text);
  enum class LineEnd { Line, Closed, TimedOut, TooLong };
  // The next line of the model's output (without its line break) into line, unless the output
  // ends, the deadline passes or the line grows beyond MaxLineBytes first.
  LineEnd ReadLine(std::chrono::steady_clock::time_point deadline, std::string& line);
  // The bridge fails for good: the reason is kept and the model's process group ended.
  void Fail(std::string why);
  // Ends the model's process group and collects its leader; waits up to graceMs first for the
  // leader to leave by itself.
  void EndModel(int graceMs);

  std::string command_;
  int answer_timeout_ms_;
  int pid_ = -1;
  int to_model_ = -1;
  int from_model_ = -1;
  std::string pending_;  // bytes read beyond the last line
  std::string failure_;
};

}  // namespace sim
