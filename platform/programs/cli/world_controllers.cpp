#include "platform/programs/cli/world_controllers.h"

#include <cctype>
#include <optional>

#include "device/controller_place.h"
#include "device/controller_return.h"
#include "device/hid_locator.h"

namespace cli {

namespace {

std::string Folded(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

}  // namespace

std::vector<ListedController> ListControllersOfWorld() {
  std::vector<ListedController> listed;
  VisitHidInterfaces([&listed](const std::string& path, const win::HIDD_ATTRIBUTES& attributes) {
    ListedController controller;
    controller.vendorId = attributes.VendorID;
    controller.productId = attributes.ProductID;
    controller.device = path;
    listed.push_back(std::move(controller));
    return false;
  });
  // Asked once every handle is closed again.
  for (ListedController& controller : listed) {
    controller.port = PlaceOfInterface(controller.device).value_or(std::string());
  }
  return listed;
}

ControllerFilter::Belongs ChooseControllerOfWorld(const std::string& device, bool switching,
                                                  std::string& error) {
  const bool bootloader =
      IsDeviceInterfacePath(device) && PathNamesIds(device, BootloaderVid, BootloaderPid);
  const bool normalMode = IsDeviceInterfacePath(device) && PathNamesIds(device, PadVid, PadPid);
  if (!bootloader && !normalMode) {
    error = "--device takes the path of a controller that --list gives here";
    return {};
  }
  if (const std::optional<std::string> place = PlaceOfInterface(device)) {
    // Every interface of the controller, in either mode, sits where it is plugged in.
    return [place = *place](const std::string& path) { return PlaceOfInterface(path) == place; };
  }
  if (!bootloader) {
    error = "this system does not tell where controllers are plugged in, so the controller at " +
            device +
            " cannot be known again in update mode: plug it in in update mode (hold Right and "
            "L3) and give the path --list gives then";
    return {};
  }
  if (switching) {
    error =
        "this system does not tell where controllers are plugged in, so --switch cannot ask "
        "only the chosen controller to switch: the chosen one is in update mode already; "
        "run without --switch";
    return {};
  }
  // Nothing tells which controller in normal mode is this one, so every one passes; the result
  // then counts only one that came during the run, and only when it is the only one.
  return [chosen = Folded(device)](const std::string& path) {
    return !PathNamesIds(path, BootloaderVid, BootloaderPid) || Folded(path) == chosen;
  };
}

}  // namespace cli
