#include "platform/programs/updater_sim/updater_sim_screens.h"

#include "platform/widgets/controls.h"
#include "platform/widgets/forms.h"

namespace sim {

namespace {

bool IsVisible(const TForm& form, const char* name) {
  auto* control = dynamic_cast<TControl*>(form.FindComponent(name));
  return control != nullptr && control->Visible();
}

}  // namespace

std::string ScreenName(const TForm& form) {
  // The banner tells the screens apart; the controller screen has its scene above any banner.
  if (IsVisible(form, "Image16")) {
    return "success";
  }
  if (IsVisible(form, "Image17")) {
    return "failure";
  }
  if (IsVisible(form, "Image15")) {
    return "updating";
  }
  if (IsVisible(form, "Image14")) {
    return "ready";
  }
  if (IsVisible(form, "Image18") || IsVisible(form, "Image19")) {
    return "controller";
  }
  return "no-device";
}

bool IsIdleScreen(const std::string& screen) {
  return screen == "no-device" || screen == "controller" || screen == "ready";
}

}  // namespace sim
