// `updater-cli` for Linux: the updater from a terminal, on the Linux device system (hidraw nodes
// through libudev), with no window.
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/programs/cli/updater_cli_program.h"
#include "platform/programs/standard_descriptors.h"
#include "platform/win/linux/linux_system.h"

int main(int argc, char** argv) {
  if (!program_start::OpenStandardDescriptors()) {
    return 1;
  }
  linux_win::LinuxSystem world;
  cli::CliHost host;
  host.world = &world;
  host.program = cli::CliProgramName(argc > 0 ? argv[0] : nullptr);
  host.stderrIsTerminal = isatty(STDERR_FILENO) != 0;
  host.interruptSignals = {SIGINT, SIGTERM, SIGHUP};
  return cli::RunUpdaterCli(std::vector<std::string>(argv + 1, argv + argc), host);
}
