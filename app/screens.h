// The picture groups, the picture animation driven by Timer1, the presence tests and the choice
// of the idle screen.
#pragma once

#include <cstdint>
#include <optional>

struct AnimationState {
  std::int32_t Base = 0;          // the number in the name of the first frame picture
  std::int32_t FrameCount = 0;    // how many pictures the animation cycles through
  std::int32_t CurrentIndex = 0;  // the frame shown at the next tick
};
extern AnimationState Animation;

void HideScenes();
void HideBanners();
// Starts cycling "Image<base + i>"; without an interval Timer1 keeps the one it has.
void StartAnimation(std::int32_t base, std::int32_t frames,
                    std::optional<std::uint32_t> interval = std::nullopt);
void StopAnimation();
bool IsPadPresent();
// Whether the controller the last update run was for (RunController) is back in normal mode: not
// any controller in normal mode, but the one that left update mode, known by where it is plugged
// in. Leaves what was found in RunControllerReturn.
bool IsUpdatedControllerBack();
bool IsBootloaderPresent();
// Probes for the bootloader, then the controller in normal mode, and sets up the ready, the
// controller or the no-device screen. Leaves the bootloader's handle open in DeviceHandle.
void ShowIdleScreen();
// The no-device screen as the last branch of ShowIdleScreen sets it up.
void ShowNoDeviceScreen();
