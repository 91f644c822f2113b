// The controllers as any world shows them through the Windows API subset, for a platform whose
// main knows no better (Windows): every HID interface that opens is asked its IDs, and a
// controller is told apart by its interface path alone. Nothing is written to an interface, and
// every handle opened is closed again.
#pragma once

#include <string>
#include <vector>

#include "platform/programs/cli/controller_filter.h"
#include "platform/programs/cli/controller_listing.h"

namespace cli {

// The HID interfaces present that open and give their IDs, in the world installed; the device is
// the interface path. An interface another program holds, or this user may not open, is missing.
std::vector<ListedController> ListControllersOfWorld();

// --device PATH with a bootloader's interface path: the update keeps to that bootloader. A
// controller in normal mode has another path, which tells nothing of which controller it is, so
// every one passes (the result asks that the chosen bootloader went and a controller came).
ControllerFilter::Belongs ChooseControllerOfWorld(const std::string& device, std::string& error);

}  // namespace cli
