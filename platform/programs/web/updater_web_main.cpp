// updater in a browser: the whole program on the web world (the WebHID devices granted to the
// page) and the web window system (the form in the page's #form element). The page starts it on
// load, only where the browser offers WebHID; it runs for as long as the page does. While the
// program holds a device (the ready screen holds the bootloader; an update runs on it) the page
// asks before it closes: a closing page gives the program no turn to run its close handler.
#include <emscripten.h>

#include "platform/programs/run_in_world.h"
#include "platform/programs/web/second_choice.h"
#include "platform/widgets/web/web_window_system.h"
#include "platform/win/web/web_system.h"

int main() {
  // A page has no program file or directory; the window's caption is the file's name.
  static web_win::WebSystem world("C:\\updater\\updater.exe", "C:\\updater");
  // The result of an update waits for the controller the browser may no longer show the page.
  web_page::InstallSecondChoice(world);
  static WebWindowSystem windows("pictures/", [] { return world.OpenDeviceHandles() > 0; });
  const int status = RunUpdaterIn(world, windows);
  // clang-format off
  EM_ASM({
    if (Module.onUpdaterEnded) Module.onUpdaterEnded();
  });
  // clang-format on
  return status;
}
