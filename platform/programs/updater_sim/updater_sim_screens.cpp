/*
 * Turns a VisibleScreen value into a fixed word and tells the idle screens from the rest; the
 * words are function-local statics, so the references handed out stay valid after the call.
 */
#include "platform/programs/updater_sim/updater_sim_screens.h"

namespace updater_sim {

const std::string& ScreenName(VisibleScreen screen) {
  static const std::string noDevice = "no-device", controller = "controller", ready = "ready",
                           updating = "updating", success = "success", failure = "failure";
  switch (screen) {
    case VisibleScreen::Controller:
      return controller;
    case VisibleScreen::Ready:
      return ready;
    case VisibleScreen::Updating:
      return updating;
    case VisibleScreen::Success:
      return success;
    case VisibleScreen::Failure:
      return failure;
    // Shares the return below with a value no case names.
    case VisibleScreen::NoDevice:
      break;
  }
  return noDevice;
}

bool IsIdleScreen(VisibleScreen screen) {
  return screen == VisibleScreen::NoDevice || screen == VisibleScreen::Controller ||
         screen == VisibleScreen::Ready;
}

}  // namespace updater_sim
