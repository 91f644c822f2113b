/*
 * Builds lower-case device interface paths and picks the class GUID that goes with each kind.
 */
#include "platform/win/common/interface_paths.h"

#include <cctype>
#include <cstdio>

namespace win_common {

const win::GUID& ClassGuidOf(InterfaceKind kind) {
  return kind == InterfaceKind::Hid ? kHidInterfaceGuid : win::GUID_DEVINTERFACE_USB_DEVICE;
}

std::string FormatInterfacePath(const InterfacePath& path) {
  char ids[32];
  // Four padded digits keep later fields in place: 0x2a gives 002a. Sixteen-bit ids always make 17
  // characters, which fit in ids.
  std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", path.vendorId, path.productId);
  const bool hid = path.kind == InterfaceKind::Hid;
  std::string text = hid ? "\\\\?\\hid#" : "\\\\?\\usb#";
  text += ids;
  text += '#';
  text += FoldCase(path.instance);
  text += '#';
  text += hid ? kHidGuidText : kUsbGuidText;
  return text;
}

std::string FoldCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace win_common
