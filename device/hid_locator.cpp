#include "device/hid_locator.h"

#include "device/interface_opening.h"

namespace {

// The search is bounded so that a system reporting interfaces without end cannot hold the
// window's thread; indexes 0 to 126 cover every HID interface a desktop has in practice.
constexpr win::DWORD InterfaceIndexCount = 127;

}  // namespace

win::HANDLE FindHidDevice(int vid, int pid, std::string* path) {
  if (path != nullptr) {
    path->clear();
  }
  return VisitHidInterfaces(
      [vid, pid, path](const std::string& found, const win::HIDD_ATTRIBUTES& attributes) {
        const bool wanted = attributes.VendorID == static_cast<win::USHORT>(vid) &&
                            attributes.ProductID == static_cast<win::USHORT>(pid);
        if (wanted && path != nullptr) {
          *path = found;
        }
        return wanted;
      });
}

win::HANDLE VisitHidInterfaces(const HidInterfaceChoice& keep) {
  win::GUID hidGuid{};
  win::HidD_GetHidGuid(&hidGuid);

  for (win::DWORD index = 0; index < InterfaceIndexCount; ++index) {
    // A fresh set per index: a device that came or went since the last index is seen as it is now.
    win::HDEVINFO set = win::SetupDiGetClassDevsA(&hidGuid, nullptr, nullptr,
                                                  win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
    if (set == win::INVALID_HANDLE_VALUE) {
      continue;
    }
    win::SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof(win::SP_DEVICE_INTERFACE_DATA);
    if (!win::SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, index, &interfaceData)) {
      // The interfaces ran out: later indexes name nothing either.
      win::SetupDiDestroyDeviceInfoList(set);
      return nullptr;
    }
    const OpenedInterface opened = OpenInterfaceOfSet(set, interfaceData);
    const win::HANDLE handle = opened.handle;
    if (handle == win::INVALID_HANDLE_VALUE) {
      continue;
    }
    win::HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof(win::HIDD_ATTRIBUTES);
    if (!win::HidD_GetAttributes(handle, &attributes)) {
      win::CloseHandle(handle);
      continue;
    }
    if (keep(opened.path, attributes)) {
      return handle;
    }
    win::CloseHandle(handle);
  }
  return nullptr;
}
