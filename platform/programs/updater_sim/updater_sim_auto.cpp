/*
 * Plays the person at the simulated window. Each repaint moment compares the current screen with
 * the last one seen, records a change, and may schedule a delayed click on the simulation clock.
 * An idle screen after a result screen ends the run, and a deadline ends it when no result has
 * come.
 */
#include "platform/programs/updater_sim/updater_sim_auto.h"

#include "app/form1.h"
#include "platform/programs/updater_sim/updater_sim_screens.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/forms.h"

namespace updater_sim {

// A result screen disarms the deadline: with the default 120000, a result at 119000 leaves the run
// waiting for an idle screen, however late.
AutoUser::AutoUser(sim::Clock& clock, Settings settings) : clock_(clock), settings_(settings) {
  scheduled_.push_back(clock_.At(settings_.resultWithinMs, [this] {
    if (!result_ && !exit_status_) {
      Finish(kNoResult);
    }
  }));
}

// The scheduled callbacks hold this object's address, so they must not outlive it; the clock must
// still exist here.
AutoUser::~AutoUser() {
  for (sim::Clock::EventId id : scheduled_) {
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

// The flag is set on scheduling, not on clicking, so repaints during the delay queue no second
// click. It must be a member, since the callback writes to it later.
void AutoUser::ClickLater(TButton* TForm1::*button, bool onlyWhenClickable, bool& done) {
  done = true;
  click_waiting_ = true;
  scheduled_.push_back(
      clock_.After(settings_.clickDelayMs, [this, button, onlyWhenClickable, &done] {
        click_waiting_ = false;
        if (Application == nullptr || Form1 == nullptr || exit_status_) {
          return;
        }
        TButton& target = *(Form1->*button);
        // A person clicks only a button that is there to be clicked; if it went meanwhile, the next
        // time it shows will do.
        if (onlyWhenClickable && !(target.Visible() && target.Enabled())) {
          done = false;
          return;
        }
        Application->PostClick(target);
      }));
}

void AutoUser::OnRepaintMoment(TForm& form) {
  if (exit_status_ || Form1 == nullptr || &form != Form1) {
    return;
  }
  // The window's own controls tell the screen; its name is looked up only when it changed.
  const VisibleScreen screen = CurrentScreen();
  if (screen_ != screen) {
    screen_ = screen;
    screens_.push_back(ScreenName(screen));
    if (screen == VisibleScreen::Success || screen == VisibleScreen::Failure) {
      result_ = screen;
      return;
    }
    if (result_ && IsIdleScreen(screen)) {
      Finish(*result_ == VisibleScreen::Success ? kSucceeded : kFailed);
      return;
    }
  }
  if (click_waiting_) {
    return;
  }
  // The mode button is hidden, so a check for visibility would hold its click back.
  if (screen == VisibleScreen::Controller && settings_.switchToUpdateMode && !mode_clicked_) {
    ClickLater(&TForm1::Button4, false, mode_clicked_);
  } else if (screen == VisibleScreen::Ready && !update_clicked_) {
    ClickLater(&TForm1::Button3, true, update_clicked_);
  }
}

void AutoUser::Finish(int status) {
  exit_status_ = status;
  if (Application != nullptr) {
    Application->Terminate();
  }
}

}  // namespace updater_sim
