#include "device/mode_request.h"

#include <cctype>
#include <string>

#include "device/interface_opening.h"
#include "device/report_channel.h"

namespace {

constexpr std::array<std::uint8_t, 45> BuildModeRequestReport() {
  std::array<std::uint8_t, 45> report{};
  report[0] = 0x09;
  report[3] = 41;  // the number of bytes that follow
  report[5] = 0x0F;
  for (int i = 6; i <= 9; ++i) {
    report[i] = 0x64;
  }
  report[10] = 0xFF;
  constexpr char text[] = "QLNB Code Update";
  for (int i = 0; i < 16; ++i) {
    report[13 + i] = static_cast<std::uint8_t>(text[i]);
  }
  // The guard: a fixed pattern behind the text, so that a garbled or truncated report is unlikely
  // to pass for a request; its alternating bits make a stuck or shifted byte visible. It is a
  // protocol constant, the same eight bytes in every request, not a secret.
  constexpr std::uint8_t guard[8] = {0x5A, 0xA5, 0x3C, 0xC3, 0x96, 0x69, 0x0F, 0xF0};
  for (int i = 0; i < 8; ++i) {
    report[29 + i] = guard[i];
  }
  return report;
}

// The path texts of the controller's USB device interface, \\?\usb#vid_vvvv&pid_pppp#...: the
// vendor digits from character 13, the product digits from character 22 (1-based).
constexpr std::size_t VendorTextStart = 12;
constexpr std::size_t ProductTextStart = 21;
constexpr std::size_t IdTextLength = 4;
constexpr char PathVendorText[] = "4B32";
constexpr char PathProductText[] = "7F30";

constexpr win::DWORD InterfaceIndexCount = 127;

// Up to four characters from start, fewer where the path ends, upper-cased.
std::string UpperPathText(const std::string& path, std::size_t start) {
  if (start >= path.size()) {
    return {};
  }
  std::string text = path.substr(start, IdTextLength);
  for (char& c : text) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

}  // namespace

const std::array<std::uint8_t, 45> ModeRequestReport = BuildModeRequestReport();

win::HANDLE FindPadDevice(int vid, int pid) {
  const win::GUID usbGuid = win::GUID_DEVINTERFACE_USB_DEVICE;
  for (win::DWORD index = 0; index < InterfaceIndexCount; ++index) {
    win::HDEVINFO set = win::SetupDiGetClassDevsA(&usbGuid, nullptr, nullptr,
                                                  win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
    if (set == win::INVALID_HANDLE_VALUE) {
      continue;
    }
    win::SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof(win::SP_DEVICE_INTERFACE_DATA);
    // A failed enumeration does not end this search: every index is tried.
    if (!win::SetupDiEnumDeviceInterfaces(set, nullptr, &usbGuid, index, &interfaceData)) {
      win::SetupDiDestroyDeviceInfoList(set);
      continue;
    }
    OpenedInterface opened = OpenInterfaceOfSet(set, interfaceData);
    if (opened.handle == win::INVALID_HANDLE_VALUE) {
      continue;
    }
    if (UpperPathText(opened.path, VendorTextStart) == PathVendorText &&
        UpperPathText(opened.path, ProductTextStart) == PathProductText) {
      return opened.handle;
    }
    win::HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof(win::HIDD_ATTRIBUTES);
    if (!win::HidD_GetAttributes(opened.handle, &attributes)) {
      win::CloseHandle(opened.handle);
      continue;
    }
    if (attributes.VendorID == static_cast<win::USHORT>(vid) &&
        attributes.ProductID == static_cast<win::USHORT>(pid)) {
      return opened.handle;
    }
    win::CloseHandle(opened.handle);
  }
  return nullptr;
}

bool SendModeRequest(win::HANDLE handle) {
  return WriteReport(handle, ModeRequestReport.data(),
                     static_cast<win::DWORD>(ModeRequestReport.size()));
}
