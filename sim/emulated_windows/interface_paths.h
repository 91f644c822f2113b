// The paths under which the emulated system shows a bus interface, in Windows' form (lower case);
// the third field is the device model's id.
#pragma once

#include <string>

#include "sim/bus.h"

namespace sim {

std::string HidInterfacePath(const BusInterface& iface);
// The USB device interface; the model's USB identity where it gives one.
std::string UsbInterfacePath(const BusInterface& iface);
// The location path of the USB device behind the interface, as Windows spells it: the emulated
// bus is one root hub, and the device's bus port is its port there ("USBROOT(0)#USB(2)"). Empty
// for an interface that sits on no port.
std::string LocationPathOf(const BusInterface& iface);

}  // namespace sim
