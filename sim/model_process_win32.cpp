// A device model in another process is started with POSIX pipes and process handling; the
// Windows build of the emulated machine has the built-in controller only (updater-sim.exe refuses
// --device-model), and a bridge made there fails at once, saying so.
#include "sim/model_process.h"

namespace sim {

ModelProcess::~ModelProcess() = default;

std::string ModelProcess::Start(const std::string&) {
  return "device models in another process are not available on Windows";
}

ModelProcess::Io ModelProcess::Write(std::string_view, Deadline) {
  return Io::Closed;
}

ModelProcess::Io ModelProcess::Read(std::string&, Deadline) {
  return Io::Closed;
}

void ModelProcess::End(int) {}

}  // namespace sim
