/*
 * Switches the window between its idle screens and cycles the pictures that animate them. Pictures
 * form two groups, scenes and banners, and a screen is set up by hiding a group and then showing
 * one member of it. StartAnimation fills the shared Animation record, and Timer1Timer advances it
 * on each tick. The screen functions reach the controls through Form1, so it must be set before
 * they are called.
 */
#include "app/screens.h"

#include <string>

#include "app/form1.h"
#include "app/window_state.h"
#include "device/device_handle.h"
#include "device/hid_locator.h"
#include "platform/win/win_api.h"

AnimationState Animation;

// The list must hold every picture an animation can show, because Timer1Timer clears the previous
// frame only through it.
void HideScenes() {
  TImage* const scenes[] = {Form1->Image2,  Form1->Image3,  Form1->Image4,  Form1->Image5,
                            Form1->Image6,  Form1->Image7,  Form1->Image8,  Form1->Image9,
                            Form1->Image10, Form1->Image11, Form1->Image12, Form1->Image18,
                            Form1->Image19};
  for (TImage* scene : scenes) {
    scene->Hide();
  }
}

void HideBanners() {
  TImage* const banners[] = {Form1->Image13, Form1->Image14, Form1->Image15, Form1->Image16,
                             Form1->Image17};
  for (TImage* banner : banners) {
    banner->Hide();
  }
}

void StartAnimation(std::int32_t base, std::int32_t frames, std::optional<std::uint32_t> interval) {
  Animation.CurrentIndex = 0;
  Animation.FrameCount = frames;
  Animation.Base = base;
  if (interval) {
    Form1->Timer1->SetInterval(*interval);
  }
  // A timer already running keeps its countdown, so the next frame comes at its usual time.
  Form1->Timer1->SetEnabled(true);
}

void StopAnimation() {
  Form1->Timer1->SetEnabled(false);
}

void TForm1::Timer1Timer(TObject* /*Sender*/) {
  HideScenes();
  // Frames run from Base to Base + FrameCount - 1: with base 18 and 2 frames the ticks show
  // Image18, Image19, then Image18 again. A name that matches no control leaves the scene blank
  // for that tick.
  const std::string name = "Image" + std::to_string(Animation.Base + Animation.CurrentIndex);
  if (auto* frame = dynamic_cast<TControl*>(FindComponent(name))) {
    frame->Show();
  }
  Animation.CurrentIndex += 1;
  if (Animation.CurrentIndex >= Animation.FrameCount) {
    Animation.CurrentIndex = 0;
  }
}

namespace {

// Presence is all a probe answers, so the handle it gets goes back at once.
bool IsPresent(int vid, int pid) {
  const win::HANDLE handle = FindHidDevice(vid, pid);
  if (handle == nullptr) {
    return false;
  }
  win::CloseHandle(handle);
  return true;
}

}  // namespace

bool IsPadPresent() {
  return IsPresent(PadVid, PadPid);
}

bool IsUpdatedControllerBack() {
  RunControllerReturn = ReturnOfUpdatedController(RunController);
  return RunControllerReturn == ControllerReturn::Back;
}

bool IsBootloaderPresent() {
  return IsPresent(BootloaderVid, BootloaderPid);
}

void ShowNoDeviceScreen() {
  // The scene shown until now stays until the first frame replaces it.
  StartAnimation(2, 4, 500);
  Form1->Button3->SetEnabled(false);
  Form1->Button3->Hide();
  HideBanners();
}

void ShowIdleScreen() {
  // The old value is overwritten without being closed, so a caller must release any open handle
  // first.
  DeviceHandle = FindHidDevice(BootloaderVid, BootloaderPid);
  if (DeviceHandle != nullptr) {
    StopAnimation();
    HideScenes();
    Form1->Image6->Show();
    Form1->Button3->SetEnabled(true);
    Form1->Button3->Show();
    HideBanners();
    Form1->Image14->Show();
    return;
  }
  if (IsPadPresent()) {
    StopAnimation();
    HideScenes();
    StartAnimation(18, 2, 200);
    Form1->Button3->SetEnabled(false);
    Form1->Button3->Hide();
    HideBanners();
    // Shows the first frame now instead of leaving the scene blank until the first tick.
    Form1->Image18->Show();
    return;
  }
  ShowNoDeviceScreen();
}
