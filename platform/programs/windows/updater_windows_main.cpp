// `updater.exe` for Windows: the system on the Win32 window system and the native Windows device
// system. It answers --help and --version (and /?) and takes nothing else
// (platform/programs/updater_about.h); a window program without a console, it gives the answer
// to its standard handle or in a message box (standard_answer.h).
#include <string>
#include <vector>

#include "platform/programs/run_in_world.h"
#include "platform/programs/updater_about.h"
#include "platform/programs/windows/standard_answer.h"
#include "platform/widgets/win32/win32_window_system.h"
#include "platform/win/native/native_system.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (arguments.size() == 1 && arguments[0] == "/?") {
    arguments[0] = "--help";
  }
  if (const auto answer = updater_about::AnswerArguments("updater", arguments)) {
    program_start::GiveAnswer("updater", answer->text, answer->mistake);
    return answer->status;
  }
  native_win::NativeSystem world;
  Win32WindowSystem windows;
  return RunUpdaterIn(world, windows);
}
