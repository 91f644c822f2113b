#include "platform/programs/cli/world_controllers.h"

#include <cctype>
#include <cstdlib>

#include "device/hid_locator.h"

namespace cli {

namespace {

std::string Folded(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// The vendor and product digits a path of Windows' form carries ("...#vid_4b31&pid_9c02#...").
bool PathNames(const std::string& path, std::uint16_t vid, std::uint16_t pid) {
  const std::string folded = Folded(path);
  const std::size_t at = folded.find("vid_");
  if (at == std::string::npos || folded.compare(at + 8, 5, "&pid_") != 0) {
    return false;
  }
  const unsigned long v = std::strtoul(folded.substr(at + 4, 4).c_str(), nullptr, 16);
  const unsigned long p = std::strtoul(folded.substr(at + 13, 4).c_str(), nullptr, 16);
  return v == vid && p == pid;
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
  return listed;
}

ControllerFilter::Belongs ChooseControllerOfWorld(const std::string& device, std::string& error) {
  if (!IsDeviceInterfacePath(device) || !PathNames(device, BootloaderVid, BootloaderPid)) {
    error = "--device takes the path of a controller in update mode that --list gives here";
    return {};
  }
  return [chosen = Folded(device)](const std::string& path) {
    return !PathNames(path, BootloaderVid, BootloaderPid) || Folded(path) == chosen;
  };
}

}  // namespace cli
