// What both Linux mains of updater-sim hand the program alike: the updater, where a run ends on the
// bar, the program's name, whether standard output is a terminal, and how output files open.
#pragma once

#include <unistd.h>

#include <cstdio>

#include "app/program_start.h"
#include "image/image_loading.h"
#include "platform/programs/updater_sim/updater_sim_program.h"
#include "update/programming_loop.h"

namespace updater_sim {

// Close-on-exec ("e"): a device model the run starts must not hold the trace open.
inline std::FILE* OpenOutputUninherited(const char* path) {
  return std::fopen(path, "wbe");
}

inline SimHost LinuxSimHost(int argc, char** argv) {
  SimHost host;
  host.runUpdater = &RunUpdater;
  host.runEndPosition = [] {
    return ImageDescriptor.Length > 0 ? FinalProgressPosition(ImageDescriptor.Length) : 0;
  };
  host.program = ProgramName(argc > 0 ? argv[0] : nullptr);
  host.stdoutIsTerminal = isatty(STDOUT_FILENO) != 0;
  host.openOutput = &OpenOutputUninherited;
  return host;
}

}  // namespace updater_sim
