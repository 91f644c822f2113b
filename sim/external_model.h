// The bridge to a device model in another process: the command runs under /bin/sh -c, requests
// go to its standard input and answer lines come from its standard output, one request at a time,
// each answered by any number of lines up to "ok" ("#" lines are comments). A model that exits,
// falls silent or answers anything else leaves the bridge failed, with a message quoting the line.
//
// A model is another program and may misbehave in any way, so the bridge bounds what it takes:
// one time limit for a whole exchange, from writing the request to its "ok", whatever the model
// does meanwhile (a model that does not take its request runs into it as one that does not
// answer), at most kMaxAnswersPerExchange answers and lines of at most kMaxLineBytes. The model
// ends with the bridge (and at once when the bridge fails) with everything it started, so nothing
// of it outlives the run (sim/model_process.h).
//
// The lines themselves are in sim/model_wire_format.h, the process in sim/model_process.h; this
// is the device model the emulated bus sees.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/device_model.h"
#include "sim/model_process.h"
#include "sim/model_wire_format.h"

namespace sim {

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
  enum class LineEnd { Line, Closed, TimedOut, TooLong };
  // The next line of the model's output (without its line break) into line, unless the output
  // ends, the deadline passes or the line grows beyond kMaxLineBytes first.
  LineEnd ReadLine(std::chrono::steady_clock::time_point deadline, std::string& line);
  // The bridge fails for good: the reason is kept and the model ended with all it started.
  void Fail(std::string why);

  std::string command_;
  int answer_timeout_ms_;
  ModelProcess process_;
  std::string pending_;  // bytes read beyond the last line
  std::string failure_;
};

}  // namespace sim
