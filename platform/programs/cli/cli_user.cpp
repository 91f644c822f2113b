#include "platform/programs/cli/cli_user.h"

#include "app/form1.h"
#include "app/screens.h"
#include "app/window_state.h"
#include "platform/programs/cli/controller_filter.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/headless/headless_window_system.h"
#include "protocol/packets.h"

namespace cli {

namespace {

// How long a controller asked to switch is given to come back in update mode, whatever --wait
// allows: the request is tried even with --wait 0, and then has its answer waited for.
constexpr std::uint32_t kSwitchReturnMs = 10000;

}  // namespace

CliUser::CliUser(Settings settings, HeadlessWindowSystem& windows, const TrafficCounter& traffic,
                 ResultPause* pause, const std::atomic<bool>& interrupted, CliReport& report)
    : settings_(settings),
      windows_(windows),
      traffic_(traffic),
      pause_(pause),
      interrupted_(interrupted),
      report_(report),
      start_(win::GetTickCount()) {}

void CliUser::OnRepaintMoment(TForm& form) {
  if (Form1 != nullptr && &form == Form1) {
    Act();
  }
}

void CliUser::Tick() {
  Act();
}

void CliUser::OnProgressSet(TProgressBar& bar, int position) {
  if (status_ || bar.Max() <= bar.Min()) {
    return;
  }
  // Out of the run's true total from the first step: the bar's own maximum is far above where
  // any run ends.
  const int total =
      settings_.totalSteps > bar.Min() ? settings_.totalSteps - bar.Min() : bar.Max() - bar.Min();
  last_step_ = position - bar.Min();
  report_.Progress(last_step_, total);
}

void CliUser::AccessRefused(const std::string& devnode, const std::string& message) {
  if (status_ || !refused_node_.empty()) {
    return;
  }
  refused_node_ = devnode;
  report_.Notice("access-refused", message);
}

void CliUser::Act() {
  if (status_ || Form1 == nullptr) {
    return;
  }
  const std::uint32_t now = win::GetTickCount();
  if (interrupted_ && !interrupt_seen_) {
    interrupt_seen_ = true;
    const VisibleScreen shown = CurrentScreen();
    if (!update_clicked_) {
      Finish(kFailed, kFailure, "interrupted before the update started");
      return;
    }
    if (shown != VisibleScreen::Success && shown != VisibleScreen::Failure) {
      // A result on the screen already is read below, as it would have been.
      if (ResultPending) {
        // The run is over: its last packet went and the controller was told to start its
        // firmware. What is known now is the result, not an interruption.
        JudgeAfterRun();
        return;
      }
      // As the window's close box does: the controller is told to start its firmware and the
      // update ends at its next exchange.
      report_.State(
          "interrupted",
          "interrupted: the controller is told to start its firmware and the update ends");
      report_.Notice(
          "run-again",
          "the firmware may be only partly written: hold Right and L3 while you plug the "
          "controller in (update mode), then run " +
              report_.Settings().program + " again");
      windows_.QueueClose(*Form1);
      result_ = kFailure;
      reason_ = "interrupted during the update";
      status_ = kFailed;
      return;
    }
  }
  const VisibleScreen screen = CurrentScreen();
  const bool changed = !last_screen_ || *last_screen_ != screen;
  last_screen_ = screen;
  switch (screen) {
    case VisibleScreen::NoDevice:
      if (!told_to_plug_ && !update_clicked_) {
        told_to_plug_ = true;
        const std::string wait = "waiting up to " + std::to_string(settings_.waitMs / 1000) + " s";
        // A controller whose node refused this user is there: what it waits for is access.
        report_.State("waiting", refused_node_.empty()
                                     ? wait +
                                           " for the controller in update mode: hold Right and "
                                           "L3 on the controller and plug it in"
                                     : wait + " for access to the controller");
      }
      break;
    case VisibleScreen::Controller:
      if (changed) {
        controller_since_ = now;
      }
      if (!settings_.switchToUpdateMode) {
        if (!told_normal_mode_ && !update_clicked_) {
          told_normal_mode_ = true;
          report_.State("normal-mode",
                        "the controller is plugged in normally: unplug it, hold Right and L3 and "
                        "plug it in again (or run with --switch)");
        }
      } else if (!mode_clicked_ && now - controller_since_ >= settings_.clickDelayMs) {
        mode_clicked_ = true;
        mode_clicked_at_ = now;
        report_.State("switching", "asking the controller to switch to update mode");
        // The hidden "mode" button: the update-mode request.
        Application->PostClick(*Form1->Button4);
      }
      break;
    case VisibleScreen::Ready:
      if (changed) {
        ready_since_ = now;
        if (!update_clicked_) {
          report_.State("ready", "the controller is in update mode");
        }
      }
      if (!update_clicked_ && now - ready_since_ >= settings_.clickDelayMs &&
          Form1->Button3->Visible() && Form1->Button3->Enabled()) {
        update_clicked_ = true;
        report_.State("updating", "updating: do not unplug the controller");
        Application->PostClick(*Form1->Button3);
      }
      break;
    case VisibleScreen::Updating:
      // The run is over and the window waits to judge it: the controller restarts meanwhile.
      // Only what happened is said: a run refused by another program's claim, or one whose
      // controller had gone, told the controller nothing.
      if (update_clicked_ && ResultPending && last_step_ > 0 && !told_restarting_ &&
          traffic_.StartSent()) {
        told_restarting_ = true;
        report_.State("restarting", UpdateSucceeded
                                        ? "the firmware is written: restarting the controller... "
                                          "checking it came back"
                                        : "the firmware was not written: restarting the "
                                          "controller... then the result");
      }
      break;
    case VisibleScreen::Success:
      Finish(kSucceeded, kSuccess, "the controller runs its new firmware");
      return;
    case VisibleScreen::Failure:
      Finish(kFailed, kFailure, FailureReason());
      return;
  }
  // The wait is for a controller in update mode: one that is there already is updated whatever
  // the wait allows, after the same pause as ever before the click. Asked to, one plugged in
  // normally is switched whatever the wait too, and given the time to come back.
  const bool switching =
      settings_.switchToUpdateMode && (mode_clicked_ ? now - mode_clicked_at_ < kSwitchReturnMs
                                                     : screen == VisibleScreen::Controller);
  if (!update_clicked_ && screen != VisibleScreen::Ready && !switching &&
      now - start_ >= settings_.waitMs) {
    if (!refused_node_.empty()) {
      // Not the absence of a controller: one is there, and this user may not open it.
      Finish(kFailed, kFailure, "this user may not open the controller (" + refused_node_ + ")");
      return;
    }
    if (mode_clicked_ && mode_clicked_at_ - start_ + kSwitchReturnMs >= settings_.waitMs) {
      // What ran out last was the time given to the switched controller.
      Finish(kNoController, kNoControllerResult,
             "no controller in update mode within " + std::to_string(kSwitchReturnMs / 1000) +
                 " s of the switch request");
      return;
    }
    Finish(kNoController, kNoControllerResult,
           "no controller in update mode within " + std::to_string(settings_.waitMs / 1000) + " s");
  }
}

void CliUser::JudgeAfterRun() {
  if (!UpdateSucceeded) {
    Finish(kFailed, kFailure, FailureReason());
    return;
  }
  // The judgement the result timer makes, made now: the controller that was updated is back.
  if (IsUpdatedControllerBack()) {
    Finish(kSucceeded, kSuccess, "the controller runs its new firmware");
    return;
  }
  Finish(kFailed, kFailure,
         RunControllerReturn == ControllerReturn::Unattributable
             ? ReturnReason()
             : "the firmware was verified; interrupted before it came back");
}

std::string CliUser::FailureReason() const {
  if (!UpdateSucceeded) {
    if (traffic_.RefusedAsHeld()) {
      return "the controller is being updated by another program";
    }
    const bool lost = traffic_.FailedWrites() > 0 || traffic_.LastExchangeGaveUp() ||
                      ProtocolState.LastError == ErrTimeout;
    // Its update mode ended under this program, which never told it to start: not pulled out,
    // since it is there in normal mode now; another program's start command restarted it.
    if (lost && !traffic_.StartSent() && !IsBootloaderPresent() && IsPadPresent()) {
      return "the controller was restarted by another program";
    }
    if (traffic_.FailedWrites() > 0) {
      return "the controller could not be written to (was it unplugged?)";
    }
    if (traffic_.LastExchangeGaveUp()) {
      return "the controller stopped answering (was it unplugged?)";
    }
    switch (ProtocolState.LastError) {
      case ErrTimeout:
        return "the controller stopped answering (was it unplugged?)";
      case ErrShortRead:
        return "the controller's answers came short";
      case ErrChecksumMismatch:
        return "the controller's answers came damaged";
      default:
        return "the firmware was not written completely";
    }
  }
  return ReturnReason();
}

std::string CliUser::ReturnReason() {
  switch (RunControllerReturn) {
    case ControllerReturn::StillInUpdateMode:
      return "the controller stayed in update mode after its restart";
    case ControllerReturn::Unattributable:
      // What was seen, and why it proves nothing of this controller.
      return "more than one controller came back in normal mode, and this system does not tell "
             "where controllers are plugged in: which of them was updated cannot be told (unplug "
             "the others and run again to check it)";
    case ControllerReturn::Back:
    case ControllerReturn::NotBack:
      break;
  }
  return "the controller did not come back after its restart";
}

void CliUser::Finish(int status, const std::string& result, std::string reason) {
  report_.EndProgressLine();
  status_ = status;
  result_ = result;
  reason_ = std::move(reason);
  if (pause_ != nullptr) {
    pause_->Over();
  }
  if (Application != nullptr) {
    Application->Terminate();
  }
}

std::string CliUser::Outcome() const {
  if (result_ == kNoControllerResult) {
    return reason_;
  }
  return result_ + ": " + reason_;
}

}  // namespace cli
