#include "platform/programs/web/second_choice.h"

#include <emscripten.h>

#include "app/window_state.h"
#include "device/hid_locator.h"

namespace web_page {

namespace {

// How often the wait looks at what the page has: the person's choice comes as a device granted,
// or as their refusal.
constexpr unsigned kLookEveryMs = 100;

// The page's answer so far: 0 none yet, 1 a controller was chosen, 2 the person chose nothing.
// clang-format off
EM_JS(void, AskForController, (double boundMs), {
  if (Module.askForController) Module.askForController(boundMs);
});

EM_JS(int, ControllerChoice, (), {
  return Module.controllerChoice ? Module.controllerChoice() : 2;
});

EM_JS(void, EndControllerChoice, (int seen, int timedOut), {
  if (Module.endControllerChoice) Module.endControllerChoice(seen !== 0, timedOut !== 0);
});
// clang-format on

void AwaitController(web_win::WebSystem& world) {
  // A run that did not succeed fails whatever comes back; a controller seen, or a bootloader
  // still there, is judged at once, as in every other world.
  if (!UpdateSucceeded || world.Sees(PadVid, PadPid) || world.Sees(BootloaderVid, BootloaderPid)) {
    return;
  }
  AskForController(kSecondChoiceBoundMs);
  const win::DWORD start = world.GetTickCount();
  bool timedOut = true;
  while (world.GetTickCount() - start < kSecondChoiceBoundMs) {
    world.Sleep(kLookEveryMs);
    if (world.Sees(PadVid, PadPid) || ControllerChoice() == 2) {
      timedOut = false;
      break;
    }
  }
  EndControllerChoice(world.Sees(PadVid, PadPid) ? 1 : 0, timedOut ? 1 : 0);
}

}  // namespace

void InstallSecondChoice(web_win::WebSystem& world) {
  BeforeResultProbe = [&world] { AwaitController(world); };
}

}  // namespace web_page
