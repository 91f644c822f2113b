/*
 * Builds the emulated machine and controls what is on its bus. Populate attaches an external
 * model, or the built-in controller at once or through a clock event; PlugNow and UnplugAll later
 * override that. They share later_plug_, which holds a value only while a plug is pending.
 */
#include "platform/programs/updater_sim/updater_sim_world.h"

#include "sim/external_model.h"

namespace updater_sim {

namespace {

sim::WorldOptions MachineFor(sim::ClockKind clockKind) {
  sim::WorldOptions options;
  options.clock = clockKind;
  return options;
}

}  // namespace

SimWorld::SimWorld(const SimOptions& options, sim::ClockKind clockKind)
    : options_(options), machine_(MachineFor(clockKind)) {}

SimWorld::~SimWorld() = default;

void SimWorld::Populate() {
  if (!options_.deviceModelCommand.empty()) {
    machine_.bus().Attach(std::make_shared<sim::ExternalModel>(options_.deviceModelCommand));
  } else {
    controller_ = std::make_shared<sim::BuiltinController>(options_.controller, kControllerId);
    if (options_.scenario == Scenario::PluggedLater) {
      later_plug_ = machine_.clock().At(options_.plugAtMs, [this] {
        // Cleared first, as this event has run and must not be cancelled later.
        later_plug_.reset();
        machine_.bus().Attach(controller_);
      });
    } else {
      machine_.bus().Attach(controller_);
    }
  }
  // What is plugged at start is there when the window first probes.
  machine_.clock().RunDue();
}

bool SimWorld::PlugNow() {
  if (later_plug_) {
    // Otherwise the pending event would attach the controller a second time.
    machine_.clock().Cancel(*later_plug_);
    later_plug_.reset();
  } else if (!controller_ || machine_.bus().Find(kControllerId) != nullptr) {
    return false;
  }
  // Greeted again, the controller shows the identity of the mode it is in.
  machine_.bus().Attach(controller_);
  return true;
}

void SimWorld::UnplugAll() {
  if (later_plug_) {
    machine_.clock().Cancel(*later_plug_);
    later_plug_.reset();
  }
  // The list is read afresh on each pass because unplugging changes it. controller_ is kept, so
  // PlugNow can attach it again.
  while (!machine_.bus().Interfaces().empty()) {
    machine_.bus().Unplug(machine_.bus().Interfaces().front().id);
  }
}

}  // namespace updater_sim
