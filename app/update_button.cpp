// The "Update" button's run and the result shown five seconds after it: the window's side. The
// steps of the run itself lie below the window (update/).
#include "app/form1.h"
#include "app/screens.h"
#include "app/window_state.h"
#include "device/device_handle.h"
#include "platform/win/win_api.h"
#include "protocol/command_set.h"
#include "protocol/packets.h"
#include "update/handshake.h"
#include "update/update_run.h"

namespace {

constexpr win::DWORD ResultScreenMs = 4000;
constexpr int UpdatingAnimationBase = 7;
constexpr int UpdatingAnimationFrames = 4;

// Marks the run for the device-change handling, which must not take the run's handle away or
// set up an idle screen while the run's message pumps let notifications through.
class RunInProgress {
 public:
  RunInProgress() { UpdateRunInProgress = true; }
  ~RunInProgress() { UpdateRunInProgress = false; }
  RunInProgress(const RunInProgress&) = delete;
  RunInProgress& operator=(const RunInProgress&) = delete;
};

void StepProgress(TProgressBar& bar) {
  bar.SetPosition(bar.Position() + 1);
}

}  // namespace

void TForm1::Button3Click(TObject* /*Sender*/) {
  // The button stays usable while a result waits and while it shows, but a run started then
  // would be torn apart at its first message pump: by the result timer, or by the timer that
  // brings the idle screen back and takes DeviceHandle for its own probe. A click reaching a run
  // already going (the button is hidden then) has nothing to add either.
  if (ResultPending || Timer2->Enabled() || UpdateRunInProgress) {
    return;
  }

  HideBanners();
  Image15->Show();
  ProgressBar1->Show();

  // The ready screen left the bootloader's handle open; the run opens it afresh.
  const bool reopened = ReopenBootloader();
  // The controller this run is for, to be known again when it comes back as another device.
  RunController = NoteUpdatedController(DevicePath);
  if (!reopened) {
    UpdateSucceeded = false;
    ResultPending = true;
    // Leaves DeviceHandle at INVALID_HANDLE_VALUE, which the result timer looks for.
    Disconnect();
    Timer3->SetEnabled(true);
    ProgressBar1->Hide();
    return;
  }

  const RunInProgress run;
  ProgressBar1->SetPosition(1);
  Button3->SetEnabled(false);
  Button3->Hide();
  BeginConversation(CmdQueryVersion);
  StartAnimation(UpdatingAnimationBase, UpdatingAnimationFrames);

  if (!ConnectDevice()) {
    UpdateSucceeded = false;
    ResultPending = true;
    Disconnect();
    StepProgress(*ProgressBar1);
    Timer3->SetEnabled(true);
    return;
  }

  ProgressBar1->SetPosition(15);
  UpdateSucceeded = ProgramFromStart();
  ResultPending = true;
  // Connected is still true here, so the device is told to start its application whatever the
  // programming result was.
  Disconnect();
  StepProgress(*ProgressBar1);
  Update();
  Timer3->SetEnabled(true);
}

void TForm1::Timer3Timer(TObject* /*Sender*/) {
  if (DeviceHandle != nullptr) {
    if (BeforeResultProbe) {
      BeforeResultProbe();
    }
    ResultPending = false;
    // Leaves the handle of a bootloader still there in DeviceHandle, as the screens after the
    // result expect.
    ReopenBootloader();

    // Not any controller in normal mode: the one that left update mode, back where it is plugged
    // in. Another controller's bootloader, or another controller in normal mode, says nothing of
    // it; its own bootloader is told by its path, not opened a second time.
    const bool succeeded = IsUpdatedControllerBack() && UpdateSucceeded;

    Timer1->SetEnabled(false);
    HideScenes();
    (succeeded ? Image11 : Image12)->Show();
    Timer2->SetEnabled(true);
    HideBanners();
    (succeeded ? Image16 : Image17)->Show();
  }
  ProgressBar1->Hide();
  Update();
  // The result stays up this long whatever the window is asked meanwhile.
  win::Sleep(ResultScreenMs);
  Timer3->SetEnabled(false);
}
