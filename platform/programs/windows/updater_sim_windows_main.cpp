// `updater-sim.exe` for Windows: the updater on the emulated machine, in the Win32 window on a
// real clock or headless on a virtual one. A console program, so that its summary and exit
// status reach whoever started it.
#include <io.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/program_start.h"
#include "image/image_loading.h"
#include "platform/programs/updater_sim/updater_sim_program.h"
#include "platform/widgets/win32/win32_window_system.h"
#include "update/programming_loop.h"

int main(int argc, char** argv) {
  updater_sim::SimHost host;
  host.runUpdater = &RunUpdater;
  host.runEndPosition = [] {
    return ImageDescriptor.Length > 0 ? FinalProgressPosition(ImageDescriptor.Length) : 0;
  };
  host.program = updater_sim::ProgramName(argc > 0 ? argv[0] : nullptr);
  host.stdoutIsTerminal = _isatty(_fileno(stdout)) != 0;
  // The bridge to a model in another process speaks over POSIX pipes.
  host.deviceModelsUnavailable = "device models in another process are not available on Windows";
  host.makeWindowSystem = [] {
    return std::make_unique<Win32WindowSystem>(WindowSystem::IdleTime::Real);
  };
  return updater_sim::RunUpdaterSim(std::vector<std::string>(argv + 1, argv + argc), host);
}
