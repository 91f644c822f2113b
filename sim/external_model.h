// The bridge to a device model in another process: the command runs under /bin/sh -c, requests
// go to its standard input and answer lines come from its standard output, one request at a time,
// each answered by any number of lines up to "ok" ("#" lines are comments). A model that exits,
// falls silent or answers anything else leaves the bridge failed, with a message naming the line.
#pragma once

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

class ExternalModel : public DeviceModel {
 public:
  // Starts command at once; a command that cannot be started leaves the bridge failed.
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
  // The next line of the model's output (without its line break); nullopt at its end or when it
  // falls silent.
  std::optional<std::string> ReadLine(bool& timedOut);
  void Fail(std::string why);

  std::string command_;
  int answer_timeout_ms_;
  int pid_ = -1;
  int to_model_ = -1;
  int from_model_ = -1;
  std::string pending_;  // bytes read beyond the last line
  std::string failure_;
};

}  // namespace sim
