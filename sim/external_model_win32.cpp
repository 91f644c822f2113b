// The bridge to a device model in another process is built on POSIX pipes and process spawning;
// the Windows build of the emulated machine has the built-in controller only, and says so when a
// program asks for an external model.
#include "sim/external_model.h"

namespace sim {

ExternalModel::ExternalModel(std::string command, int answerTimeoutMs)
    : command_(std::move(command)), answer_timeout_ms_(answerTimeoutMs) {
  failure_ = "device models in another process are not available on Windows";
}

ExternalModel::~ExternalModel() = default;

std::vector<ModelAnswer> ExternalModel::Hello(std::uint64_t, ModelHost&) {
  return {};
}

ModelReply ExternalModel::Out(std::uint64_t, const std::string&, std::span<const std::uint8_t>) {
  return {};
}

}  // namespace sim
