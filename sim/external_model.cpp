#include "sim/external_model.h"

#include <utility>

namespace sim {

ExternalModel::ExternalModel(std::string command, int answerTimeoutMs)
    : command_(std::move(command)), answer_timeout_ms_(answerTimeoutMs) {
  std::string why = process_.Start(command_);
  if (!why.empty()) {
    Fail(std::move(why));
  }
}

ExternalModel::~ExternalModel() {
  // The model sees the end of its input and may leave by itself; what is left of it then goes.
  process_.End(1000);
}

void ExternalModel::Fail(std::string why) {
  if (failure_.empty()) {
    failure_ = std::move(why);
  }
  // A broken model is of no further use, and the program may now end without unwinding.
  process_.End(0);
}

ExternalModel::LineEnd ExternalModel::ReadLine(std::chrono::steady_clock::time_point deadline,
                                               std::string& line) {
  std::size_t scanned = 0;
  for (;;) {
    const std::size_t nl = pending_.find('\n', scanned);
    if (nl != std::string::npos) {
      line.assign(pending_, 0, nl);
      pending_.erase(0, nl + 1);
      // Models written on Windows end their lines with CR LF.
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      return LineEnd::Line;
    }
    scanned = pending_.size();
    if (pending_.size() > kMaxLineBytes) {
      line = pending_;
      pending_.clear();
      return LineEnd::TooLong;
    }
    switch (process_.Read(pending_, deadline)) {
      case ModelProcess::Io::Done:
        break;
      case ModelProcess::Io::Closed:
        return LineEnd::Closed;
      case ModelProcess::Io::TimedOut:
        return LineEnd::TimedOut;
    }
  }
}

std::vector<ModelAnswer> ExternalModel::Exchange(const std::string& request) {
  if (!failure_.empty() || !process_.Running()) {
    return {};
  }
  const std::string quoted = QuotedExcerpt(request);
  const auto notInTime = [&](bool anyLine) {
    return anyLine ? "device model did not end its answer to the line " + quoted +
                         " with \"ok\" within " + std::to_string(answer_timeout_ms_) + " ms"
                   : "device model did not answer the line " + quoted + " within " +
                         std::to_string(answer_timeout_ms_) + " ms";
  };
  // One limit for the whole exchange, from the request on: a model that does not take its
  // request is as stuck as one that does not answer it, one that keeps talking without ever
  // saying "ok" as one that says nothing, and the world's clock stands still meanwhile.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_timeout_ms_);
  switch (process_.Write(request + "\n", deadline)) {
    case ModelProcess::Io::Done:
      break;
    case ModelProcess::Io::Closed:
      Fail("device model exited before the line " + quoted);
      return {};
    case ModelProcess::Io::TimedOut:
      Fail(notInTime(false));
      return {};
  }
  std::vector<ModelAnswer> answers;
  bool anyLine = false;
  std::string line;
  for (;;) {
    switch (ReadLine(deadline, line)) {
      case LineEnd::Line:
        break;
      case LineEnd::Closed:
        Fail("device model exited while answering the line " + quoted);
        return {};
      case LineEnd::TimedOut:
        Fail(notInTime(anyLine));
        return {};
      case LineEnd::TooLong:
        Fail("device model answered a line longer than " + std::to_string(kMaxLineBytes) +
             " bytes, " + QuotedExcerpt(line) + ", to the line " + quoted);
        return {};
    }
    anyLine = true;
    if (line == "ok") {
      return answers;
    }
    if (!line.empty() && line[0] == '#') {
      continue;
    }
    std::optional<ModelAnswer> answer = ParseAnswerLine(line);
    if (!answer) {
      Fail("device model answered " + QuotedExcerpt(line) + " to the line " + quoted);
      return {};
    }
    if (answers.size() == kMaxAnswersPerExchange) {
      Fail("device model answered more than " + std::to_string(kMaxAnswersPerExchange) +
           " lines to the line " + quoted);
      return {};
    }
    answers.push_back(std::move(*answer));
  }
}

std::vector<ModelAnswer> ExternalModel::Hello(std::uint64_t t, ModelHost&) {
  return Exchange(HelloLine(t));
}

ModelReply ExternalModel::Out(std::uint64_t t, const std::string& id,
                              std::span<const std::uint8_t> report) {
  ModelReply reply;
  reply.answers = Exchange(OutLine(t, id, report));
  return reply;
}

}  // namespace sim
