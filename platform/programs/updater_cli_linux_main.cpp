// `updater-cli` for Linux: the updater from a terminal, on the Linux device system (hidraw nodes
// through libudev), with no window.
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/programs/cli/updater_cli_program.h"
#include "platform/win/linux/linux_system.h"

int main(int argc, char** argv) {
  linux_win::LinuxSystem world;
  cli::CliHost host;
  host.world = &world;
  host.program = cli::CliProgramName(argc > 0 ? argv[0] : nullptr);
  host.stderrIsTerminal = isatty(STDERR_FILENO) != 0;
  return cli::RunUpdaterCli(std::vector<std::string>(argv + 1, argv + argc), host);
}
