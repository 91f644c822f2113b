// Where a controller is plugged in. A controller that switches between update mode and normal
// mode leaves the system and comes back as another device, with other IDs and another interface
// path; what it keeps is the place it is plugged in, which the system tells as the location path
// of its USB device. Two controllers are told apart by it, and the one that was updated is known
// again when it comes back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win/win_api.h"

struct PresentInterface {
  std::string path;
  win::DEVINST node = 0;  // its device's node (0 is a node like any other in some systems)
};

// The interfaces of a class present now (HidD_GetHidGuid's, or GUID_DEVINTERFACE_USB_DEVICE), in
// the system's order, with their devices' nodes. Nothing is opened.
std::vector<PresentInterface> PresentInterfacesOf(const win::GUID& classGuid);

// The place of a device node: as PlaceOfInterface, from that node up.
std::optional<std::string> PlaceOfNode(win::DEVINST node);

// The place of the USB device a present device interface (a HID interface or a USB device
// interface) belongs to: the first location path of the nearest device node that has one, from
// the interface's own device up, without the last step when that step names one interface of a
// composite device ("#USBMI(0)"), so that both modes of a controller give the same place whether
// or not they are composite. Nothing when the interface is not present or the system tells no
// location for it (some systems do not).
std::optional<std::string> PlaceOfInterface(const std::string& path);
