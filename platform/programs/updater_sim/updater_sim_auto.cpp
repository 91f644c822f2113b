#include "platform/programs/updater_sim/updater_sim_auto.h"

#include "platform/programs/updater_sim/updater_sim_screens.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/forms.h"

namespace sim {

AutoUser::AutoUser(Clock& clock, Settings settings) : clock_(clock), settings_(settings) {
  scheduled_.push_back(clock_.At(settings_.resultWithinMs, [this] {
    if (result_.empty() && !exit_status_) {
      Finish(kNoResult);
    }
  }));
}

AutoUser::~AutoUser() {
  for (Clock::EventId id : scheduled_) {
    clock_.Cancel(id);
  }
}

std::string AutoUser::Outcome() const {
  if (!exit_status_) {
    return "running";
  }
  switch (*exit_status_) {
    case kSucceeded:
      return "success";
    case kFailed:
      return "failure";
    default:
      return "no result";
  }
}

void AutoUser::ClickLater(const char* buttonName, bool onlyWhenClickable, bool& done) {
  done = true;
  click_waiting_ = true;
  std::string name = buttonName;
  scheduled_.push_back(clock_.After(settings_.clickDelayMs, [this, name, onlyWhenClickable, &done] {
    click_waiting_ = false;
    if (Application == nullptr || Application->MainForm() == nullptr || exit_status_) {
      return;
    }
    auto* button = dynamic_cast<TButton*>(Application->MainForm()->FindComponent(name));
    if (button == nullptr) {
      return;
    }
    // A person clicks only a button that is there to be clicked; if it went meanwhile, the next
    // time it shows will do.
    if (onlyWhenClickable && !(button->Visible() && button->Enabled())) {
      done = false;
      return;
    }
    Application->PostClick(*button);
  }));
}

void AutoUser::OnRepaintMoment(TForm& form) {
  if (exit_status_ || Application == nullptr || &form != Application->MainForm()) {
    return;
  }
  std::string screen = ScreenName(form);
  if (screens_.empty() || screens_.back() != screen) {
    screens_.push_back(screen);
    if (screen == "success" || screen == "failure") {
      result_ = screen;
      return;
    }
    if (!result_.empty() && IsIdleScreen(screen)) {
      Finish(result_ == "success" ? kSucceeded : kFailed);
      return;
    }
  }
  if (click_waiting_) {
    return;
  }
  if (screen == "controller" && settings_.switchToUpdateMode && !mode_clicked_) {
    ClickLater("Button4", false, mode_clicked_);
  } else if (screen == "ready" && !update_clicked_) {
    ClickLater("Button3", true, update_clicked_);
  }
}

void AutoUser::Finish(int status) {
  exit_status_ = status;
  if (Application != nullptr) {
    Application->Terminate();
  }
}

}  // namespace sim
