// Whether the controller an update run was for came back in normal mode. The run ends by telling
// the bootloader to start the new firmware; the controller then leaves the system and comes back
// as another device. Another controller plugged in beside it (a second player's, or one of a
// bench) says nothing of this one, so the controller that comes back is known by the place it is
// plugged in. Where the system tells no place, a controller in normal mode counts as this one
// only when its interface was not present as the run began and it is the only such one.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct UpdatedController {
  // The bootloader's interface path, and its place where the system tells one.
  std::string path;
  std::optional<std::string> place;
  // Every HID interface present as the run began.
  std::vector<std::string> presentBefore;
};

// Notes the controller whose bootloader has the interface path bootloaderPath, as its run begins.
// Nothing is opened.
UpdatedController NoteUpdatedController(const std::string& bootloaderPath);

enum class ControllerReturn {
  Back,               // it is back in normal mode
  StillInUpdateMode,  // its bootloader is there again (or still)
  NotBack,            // no controller in normal mode that is this one
  // Controllers in normal mode came that could be this one, and the system does not tell which
  // one is: no success can be claimed for it.
  Unattributable,
};

// Looks for the controller now. A controller in normal mode is present when its interface opens
// and tells the controller's IDs; its handle is closed again. Bootloaders are told by their paths
// alone, so that one still open for the run is not opened twice.
ControllerReturn ReturnOfUpdatedController(const UpdatedController& updated);

// The interface paths of the HID interfaces present now, in the system's order.
std::vector<std::string> PresentHidInterfacePaths();

// Whether a path of Windows' form names these IDs ("...#vid_4b31&pid_9c02#...", any case).
bool PathNamesIds(const std::string& path, int vid, int pid);
