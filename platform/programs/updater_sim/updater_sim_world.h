// The emulated machine updater-sim runs the updater on (EmulatedMachine: one clock, virtual
// without a window and real with one, the USB bus, the emulated Windows system) and on its bus
// either the built-in controller in the chosen scenario or an external device model.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/programs/updater_sim/updater_sim_options.h"
#include "sim/builtin_controller.h"
#include "sim/emulated_machine.h"

namespace updater_sim {

class SimWorld {
 public:
  // The id the built-in controller has on the bus.
  static constexpr const char* kControllerId = sim::kControllerId;

  SimWorld(const SimOptions& options, sim::ClockKind clockKind);
  ~SimWorld();
  SimWorld(const SimWorld&) = delete;
  SimWorld& operator=(const SimWorld&) = delete;

  sim::Clock& clock() { return machine_.clock(); }
  sim::Bus& bus() { return machine_.bus(); }
  sim::EmulatedSystem& system() { return machine_.system(); }

  // Puts the devices of the scenario on the bus: those present at start at once (their plugs
  // take effect before the window is made), a later plug on the clock. A failing device model
  // reaches the bus's failure handler, which should be set before.
  void Populate();

  // A person plugs the built-in controller in now: the one that waits to be plugged in later, or
  // the one pulled out before. False when it is plugged in already or there is none.
  bool PlugNow();
  // A person pulls everything out: what is plugged in goes, and a controller waiting to be plugged
  // in later stays out until PlugNow.
  void UnplugAll();

  // The built-in controller, or nullptr with an external device model.
  const sim::BuiltinController* Controller() const { return controller_.get(); }

 private:
  SimOptions options_;
  sim::EmulatedMachine machine_;
  std::shared_ptr<sim::BuiltinController> controller_;
  std::optional<sim::Clock::EventId> later_plug_;
};

}  // namespace updater_sim
