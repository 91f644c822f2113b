#include "sim/updater_sim_world.h"

#include "sim/external_model.h"

namespace sim {

namespace {

// The machine the updater finds itself on: installed as shipped, started from the user's
// downloads. The tick count starts a little below its 32-bit wrap, so a demo crosses it too.
constexpr win::DWORD kStartTick = 0xFFFFFFFFu - 20000u;
constexpr const char* kModulePath = R"(C:\Program Files\Controller Updater\updater.exe)";
constexpr const char* kCurrentDirectory = R"(C:\Users\player\Downloads)";

}  // namespace

SimWorld::SimWorld(const SimOptions& options, ClockKind clockKind)
    : options_(options),
      clock_(clockKind, kStartTick),
      bus_(clock_),
      system_(clock_, bus_, kModulePath, kCurrentDirectory) {}

SimWorld::~SimWorld() = default;

void SimWorld::Populate() {
  if (!options_.deviceModelCommand.empty()) {
    bus_.Attach(std::make_shared<ExternalModel>(options_.deviceModelCommand));
  } else {
    controller_ = std::make_shared<BuiltinController>(options_.controller, kControllerId);
    if (options_.scenario == Scenario::PluggedLater) {
      later_plug_ = clock_.At(options_.plugAtMs, [this] {
        later_plug_.reset();
        bus_.Attach(controller_);
      });
    } else {
      bus_.Attach(controller_);
    }
  }
  // What is plugged at start is there when the window first probes.
  clock_.RunDue();
}

bool SimWorld::PlugNow() {
  if (later_plug_) {
    clock_.Cancel(*later_plug_);
    later_plug_.reset();
  } else if (!controller_ || bus_.Find(kControllerId) != nullptr) {
    return false;
  }
  // Greeted again, the controller shows the identity of the mode it is in.
  bus_.Attach(controller_);
  return true;
}

}  // namespace sim
