/*
 * Hands the clock its kind and start tick, and the system its two paths.
 */
#include "sim/emulated_machine.h"

namespace sim {

EmulatedMachine::EmulatedMachine(const WorldOptions& options)
    : clock_(options.clock, options.startTick),
      bus_(clock_),
      system_(clock_, bus_, options.modulePath, options.currentDirectory) {}

}  // namespace sim
