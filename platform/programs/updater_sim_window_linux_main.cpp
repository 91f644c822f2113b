// updater-sim's window for Linux: the updater on the emulated machine in its Qt window (offscreen
// when there is no display) on the real clock. updater-sim starts it, with the same command line,
// for every run that has a window; runs without one never load Qt.

#include <memory>
#include <string>
#include <vector>

#include "platform/programs/standard_descriptors.h"
#include "platform/programs/updater_sim/updater_sim_program.h"
#include "platform/programs/updater_sim_linux_host.h"
#include "platform/widgets/qt/qt_window_system.h"

int main(int argc, char** argv) {
  if (!program_start::OpenStandardDescriptors()) {
    return 1;
  }
  updater_sim::SimHost host = updater_sim::LinuxSimHost(argc, argv);
  host.makeWindowSystem = [] {
    return std::make_unique<QtWindowSystem>(WindowSystem::IdleTime::Real);
  };
  return updater_sim::RunUpdaterSim(std::vector<std::string>(argv + 1, argv + argc), host);
}
