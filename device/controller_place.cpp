/*
 * Turns a device interface path into the text of its location. The path is looked up among the
 * present interfaces of the HID class, then of the USB device class; the match gives a device
 * node, and the climb from that node towards the root ends at the first one with a location path.
 * The device set and the detail buffers live only within the enumeration, so callers work on
 * copies.
 */
#include "device/controller_place.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/win/win_api.h"

namespace {

// Bounds the searches, as the HID locator does, so that a system reporting without end cannot
// hold the thread.
constexpr win::DWORD InterfaceIndexCount = 127;
constexpr int ParentSteps = 16;

}  // namespace

std::vector<PresentInterface> PresentInterfacesOf(const win::GUID& classGuid) {
  std::vector<PresentInterface> present;
  const win::HDEVINFO set = win::SetupDiGetClassDevsA(
      &classGuid, nullptr, nullptr, win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
  if (set == win::INVALID_HANDLE_VALUE) {
    return present;
  }
  for (win::DWORD index = 0; index < InterfaceIndexCount; ++index) {
    win::SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof(win::SP_DEVICE_INTERFACE_DATA);
    if (!win::SetupDiEnumDeviceInterfaces(set, nullptr, &classGuid, index, &interfaceData)) {
      break;
    }
    win::DWORD size = 0;
    // Called without a buffer only to fill size, so its result is ignored; a size left at 0 fails
    // the check below and skips this interface alone.
    win::SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, nullptr, 0, &size, nullptr);
    if (size < sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
      continue;
    }
    auto* detail =
        static_cast<win::PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(win::LocalAlloc(win::LPTR, size));
    if (detail == nullptr) {
      continue;
    }
    // The size of the fixed record, not of the allocated buffer; the system refuses the call with
    // any other value.
    detail->cbSize = sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    win::SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(win::SP_DEVINFO_DATA);
    if (win::SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, detail, size, nullptr,
                                              &device)) {
      constexpr std::size_t offset = offsetof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
      const char* start = reinterpret_cast<const char*>(detail) + offset;
      present.push_back({std::string(start, strnlen(start, size - offset)), device.DevInst});
    }
    win::LocalFree(detail);
  }
  win::SetupDiDestroyDeviceInfoList(set);
  return present;
}

namespace {

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    // Folds only A to Z, by adding 32 ('A' 65 becomes 'a' 97), so the locale plays no part and
    // other bytes must match exactly.
    if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) {
      return false;
    }
  }
  return true;
}

// The node's first location path; nothing when it has none.
std::optional<std::string> LocationOfNode(win::DEVINST node) {
  win::ULONG length = 0;
  win::ULONG type = 0;
  // With no buffer given, CR_BUFFER_SMALL is the answer that proves the property exists and sets
  // length.
  if (win::CM_Get_DevNode_Registry_PropertyA(node, win::CM_DRP_LOCATION_PATHS, &type, nullptr,
                                             &length, 0) != win::CR_BUFFER_SMALL ||
      length == 0) {
    return std::nullopt;
  }
  // Two zero bytes past the reported length end the text even if the stored value lacks its
  // terminators.
  std::vector<char> bytes(length + 2, '\0');
  if (win::CM_Get_DevNode_Registry_PropertyA(node, win::CM_DRP_LOCATION_PATHS, &type, bytes.data(),
                                             &length, 0) != win::CR_SUCCESS ||
      type != win::REG_MULTI_SZ) {
    return std::nullopt;
  }
  // The value is a list of zero-terminated strings, so reading up to the first zero takes just the
  // first path.
  std::string first(bytes.data(), strnlen(bytes.data(), bytes.size()));
  if (first.empty()) {
    return std::nullopt;
  }
  return first;
}

// Cuts from the last "#USBMI(" on: "#USB(3)#USBMI(0)" becomes "#USB(3)". An empty location finds
// no such step, so back() is not reached for it.
std::string WithoutInterfaceStep(std::string location) {
  const std::size_t step = location.rfind("#USBMI(");
  if (step != std::string::npos && location.back() == ')') {
    location.erase(step);
  }
  return location;
}

}  // namespace

std::optional<std::string> PlaceOfInterface(const std::string& path) {
  win::GUID hidGuid{};
  win::HidD_GetHidGuid(&hidGuid);
  for (const win::GUID& classGuid : {hidGuid, win::GUID_DEVINTERFACE_USB_DEVICE}) {
    for (const PresentInterface& present : PresentInterfacesOf(classGuid)) {
      if (SameText(present.path, path)) {
        return PlaceOfNode(present.node);
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> PlaceOfNode(win::DEVINST node) {
  // Step 0 asks the node itself, so 16 steps reach at most its 15th ancestor.
  for (int step = 0; step < ParentSteps; ++step) {
    if (std::optional<std::string> location = LocationOfNode(node)) {
      return WithoutInterfaceStep(std::move(*location));
    }
    win::DEVINST parent = 0;
    if (win::CM_Get_Parent(&parent, node, 0) != win::CR_SUCCESS) {
      break;
    }
    node = parent;
  }
  return std::nullopt;
}
