// The paths under which the emulated system shows a bus interface, in Windows' form (lower case);
// the third field is the device model's id.
#pragma once

#include <string>

#include "sim/bus.h"

namespace sim {

std::string HidInterfacePath(const BusInterface& iface);
// The USB device interface; the model's USB identity where it gives one.
std::string UsbInterfacePath(const BusInterface& iface);

}  // namespace sim
