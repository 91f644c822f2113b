// updater-sim's window for Linux: the updater on the emulated machine in its Qt window (offscreen
// when there is no display) on the real clock. updater-sim starts it, with the same command line,
// for every run that has a window; runs without one never load Qt.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/program_start.h"
#include "image/image_loading.h"
#include "platform/programs/updater_sim/updater_sim_program.h"
#include "platform/widgets/qt/qt_window_system.h"
#include "update/programming_loop.h"

namespace {

// Close-on-exec ("e"): a device model the run starts must not hold the trace open.
std::FILE* OpenOutputUninherited(const char* path) {
  return std::fopen(path, "wbe");
}

}  // namespace

int main(int argc, char** argv) {
  sim::WindowingOf<QtWindowSystem> windowing;
  sim::SimHost host;
  host.runUpdater = &RunUpdater;
  host.runEndPosition = [] {
    return ImageDescriptor.Length > 0 ? FinalProgressPosition(ImageDescriptor.Length) : 0;
  };
  host.program = sim::ProgramName(argc > 0 ? argv[0] : nullptr);
  host.stdoutIsTerminal = isatty(STDOUT_FILENO) != 0;
  host.windowing = &windowing;
  host.openOutput = &OpenOutputUninherited;
  return sim::RunUpdaterSim(std::vector<std::string>(argv + 1, argv + argc), host);
}
