// updater-sim for Linux: the updater on the emulated machine, headless on a virtual (or the real)
// clock, or in its Qt window. The window is another program, updater-sim-window beside this one:
// a run without a window, and --help, start as a small program that loads no part of Qt, and a
// run with a window becomes that program (the same process, command line and exit status).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/programs/standard_descriptors.h"
#include "platform/programs/updater_sim/updater_sim_program.h"
#include "platform/programs/updater_sim_linux_host.h"

namespace {

constexpr const char* kWindowProgram = "updater-sim-window";

// Replaces this process by the window program beside it, with the same arguments (argv[0] too, so
// that its messages name the program the user started). Returns only when that failed.
int StartWindowProgram(const std::string& program, char** argv) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string path =
      (error ? std::filesystem::path(kWindowProgram) : self.parent_path() / kWindowProgram)
          .string();
  ::execv(path.c_str(), argv);
  std::fprintf(stderr, "%s: cannot start the window (%s): %s; --headless --auto runs without it\n",
               program.c_str(), path.c_str(), std::strerror(errno));
  return updater_sim::kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  if (!program_start::OpenStandardDescriptors()) {
    return 1;
  }
  updater_sim::SimHost host = updater_sim::LinuxSimHost(argc, argv);
  host.startWindowProgram = [&host, argv] { return StartWindowProgram(host.program, argv); };
  return updater_sim::RunUpdaterSim(std::vector<std::string>(argv + 1, argv + argc), host);
}
