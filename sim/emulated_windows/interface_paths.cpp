/*
 * Builds the path strings that listing, opening and device notifications share, so the same
 * interface always gets the same spelling.
 */
#include "sim/emulated_windows/interface_paths.h"

#include "platform/win/common/interface_paths.h"

namespace sim {

using win_common::InterfaceKind;

std::string HidInterfacePath(const BusInterface& iface) {
  return win_common::FormatInterfacePath({InterfaceKind::Hid, iface.vid, iface.pid, iface.id});
}

std::string UsbInterfacePath(const BusInterface& iface) {
  // Without a USB identity the interface's own vid and pid stand in.
  const UsbIdentity usb = iface.usb.value_or(UsbIdentity{iface.vid, iface.pid});
  return win_common::FormatInterfacePath({InterfaceKind::Usb, usb.vid, usb.pid, iface.id});
}

std::string LocationPathOf(const BusInterface& iface) {
  if (iface.port == 0) {
    return {};
  }
  return "USBROOT(0)#USB(" + std::to_string(iface.port) + ")";
}

}  // namespace sim
