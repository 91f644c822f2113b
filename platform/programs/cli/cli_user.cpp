#include "platform/programs/cli/cli_user.h"

#include <algorithm>

#include "app/form1.h"
#include "app/screens.h"
#include "app/window_state.h"
#include "device/device_handle.h"
#include "image/image_loading.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/headless/headless_window_system.h"
#include "protocol/packets.h"
#include "update/programming_loop.h"

namespace cli {

namespace {

constexpr int kBarWidth = 40;

}  // namespace

CliUser::CliUser(Settings settings, HeadlessWindowSystem& windows, const TrafficCounter& traffic,
                 const std::atomic<bool>& interrupted, std::FILE* out)
    : settings_(std::move(settings)),
      windows_(windows),
      traffic_(traffic),
      interrupted_(interrupted),
      out_(out),
      start_(win::GetTickCount()) {}

void CliUser::Say(const std::string& text) {
  EndProgressLine();
  std::fprintf(out_, "%s: %s\n", settings_.program.c_str(), text.c_str());
  std::fflush(out_);
}

void CliUser::EndProgressLine() {
  if (progress_open_) {
    std::fputc('\n', out_);
    progress_open_ = false;
  }
}

void CliUser::OnRepaintMoment(TForm& form) {
  if (Form1 != nullptr && &form == Form1) {
    Act();
  }
}

void CliUser::Tick() {
  Act();
}

void CliUser::OnProgressSet(TProgressBar& bar, int position) {
  if (settings_.quiet || status_ || bar.Max() <= bar.Min()) {
    return;
  }
  // The percentage of the run: its end is known once the image is loaded, before the programming.
  const int end =
      ImageDescriptor.Length > 0 ? FinalProgressPosition(ImageDescriptor.Length) : bar.Max();
  const int percent =
      std::clamp((position - bar.Min()) * 100 / std::max(1, end - bar.Min()), 0, 100);
  if (settings_.terminal) {
    if (percent == last_percent_) {
      return;
    }
    const int filled = percent * kBarWidth / 100;
    std::fprintf(out_, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                 std::string(kBarWidth - filled, '.').c_str(), percent);
    std::fflush(out_);
    progress_open_ = true;
  } else {
    // One line a step for a log.
    std::fprintf(out_, "%s: progress %d%% (step %d of %d)\n", settings_.program.c_str(), percent,
                 position, end);
  }
  last_percent_ = percent;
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
      Finish(kFailed, "failure: interrupted before the update started");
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
      Say("interrupted: the controller is told to start its firmware and the update ends");
      EndProgressLine();
      windows_.QueueClose(*Form1);
      outcome_ = "failure: interrupted during the update";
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
        Say("waiting up to " + std::to_string(settings_.waitMs / 1000) +
            " s for the controller in update mode: hold Right and L3 on the controller and plug "
            "it in");
      }
      break;
    case VisibleScreen::Controller:
      if (changed) {
        controller_since_ = now;
      }
      if (!settings_.switchToUpdateMode) {
        if (!told_normal_mode_ && !update_clicked_) {
          told_normal_mode_ = true;
          Say("the controller is plugged in normally: unplug it, hold Right and L3 and plug it in "
              "again (or run with --switch)");
        }
      } else if (!mode_clicked_ && now - controller_since_ >= settings_.clickDelayMs) {
        mode_clicked_ = true;
        Say("asking the controller to switch to update mode");
        // The hidden "mode" button: the update-mode request.
        Application->PostClick(*Form1->Button4);
      }
      break;
    case VisibleScreen::Ready:
      if (changed) {
        ready_since_ = now;
        if (!update_clicked_) {
          Say("the controller is in update mode");
        }
      }
      if (!update_clicked_ && now - ready_since_ >= settings_.clickDelayMs &&
          Form1->Button3->Visible() && Form1->Button3->Enabled()) {
        update_clicked_ = true;
        Say("updating: do not unplug the controller");
        Application->PostClick(*Form1->Button3);
      }
      break;
    case VisibleScreen::Updating:
      break;
    case VisibleScreen::Success:
      Finish(kSucceeded, "success: the controller runs its new firmware");
      return;
    case VisibleScreen::Failure:
      Finish(kFailed, "failure: " + FailureReason());
      return;
  }
  // The wait is for a controller in update mode: one that is there already is updated whatever
  // the wait allows, after the same pause as ever before the click.
  if (!update_clicked_ && screen != VisibleScreen::Ready && now - start_ >= settings_.waitMs) {
    Finish(kNoController,
           "no controller in update mode within " + std::to_string(settings_.waitMs / 1000) + " s");
  }
}

void CliUser::JudgeAfterRun() {
  if (!UpdateSucceeded) {
    Finish(kFailed, "failure: " + FailureReason());
    return;
  }
  // The judgement the result timer makes, made now: the bootloader gone and the controller back.
  // The bootloader is probed first, so that a device still in update mode is not opened twice.
  if (!IsBootloaderPresent() && IsPadPresent()) {
    Finish(kSucceeded, "success: the controller runs its new firmware");
    return;
  }
  Finish(kFailed,
         "failure: interrupted before the controller came back (the firmware was written and "
         "verified)");
}

std::string CliUser::FailureReason() const {
  if (!UpdateSucceeded) {
    if (traffic_.RefusedAsHeld()) {
      return "the controller is being updated by another program";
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
  // The result probe leaves the bootloader's handle when it is still there.
  if (DeviceHandle != nullptr && DeviceHandle != win::INVALID_HANDLE_VALUE) {
    return "the controller stayed in update mode after it was told to start its firmware";
  }
  return "the controller did not come back after it was told to start its firmware";
}

void CliUser::Finish(int status, std::string outcome) {
  EndProgressLine();
  status_ = status;
  outcome_ = std::move(outcome);
  if (Application != nullptr) {
    Application->Terminate();
  }
}

std::string CliUser::Summary() const {
  return outcome_ + " (" + std::to_string(traffic_.Packets()) + " packets written, " +
         std::to_string(traffic_.Rewinds()) + " rewinds)";
}

}  // namespace cli
