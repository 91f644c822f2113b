// `updater-cli.exe` for Windows: the updater from a console, on Windows' own device calls, with no
// window.
#include <io.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/programs/cli/updater_cli_program.h"
#include "platform/win/native/native_system.h"

int main(int argc, char** argv) {
  native_win::NativeSystem world;
  cli::CliHost host;
  host.world = &world;
  host.program = cli::CliProgramName(argc > 0 ? argv[0] : nullptr);
  host.stderrIsTerminal = _isatty(_fileno(stderr)) != 0;
  // Ctrl-Break comes as its own signal; SIGTERM only from a program of the C run-time's raise().
  host.interruptSignals = {SIGINT, SIGBREAK, SIGTERM};
  return cli::RunUpdaterCli(std::vector<std::string>(argv + 1, argv + argc), host);
}
