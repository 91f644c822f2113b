// The controllers as any world shows them through the Windows API subset, for a platform whose
// main knows no better (Windows): every HID interface that opens is asked its IDs, and a
// controller is told apart by where it is plugged in (its USB device's location path), which it
// keeps in both modes. Nothing is written to an interface, and every handle opened is closed
// again.
#pragma once

#include <string>
#include <vector>

#include "platform/programs/cli/controller_filter.h"
#include "platform/programs/cli/controller_listing.h"

namespace cli {

// The HID interfaces present that open and give their IDs, in the world installed; the device is
// the interface path, the port its place (empty where the world tells none). An interface another
// program holds, or this user may not open, is missing.
std::vector<ListedController> ListControllersOfWorld();

// --device PATH with a controller's interface path (either mode): the update, the update-mode
// request (switching: --switch) and the result keep to the controller plugged in where that one
// is. Where the world tells no place, only a bootloader's path is taken: other bootloaders are
// kept out, every controller in normal mode passes (the result then counts only one that came
// during the run, and only when it is the only one), and --switch is refused, since the request
// could not be kept to the chosen controller.
ControllerFilter::Belongs ChooseControllerOfWorld(const std::string& device, bool switching,
                                                  std::string& error);

}  // namespace cli
