/*
 * Ties the emulated system to the bus and answers the calls that find, open and identify a device
 * interface. Listing and opening walk the bus's current interfaces and build paths with the same
 * functions, so a listed path can be handed back to CreateFileA. A successful open stores a File
 * that keeps the interface's instance, not a pointer, and HidD_GetAttributes uses it to ask the
 * bus again whether the device is still there.
 */
#include "sim/emulated_windows/emulated_system.h"

#include <utility>

namespace sim {

namespace {

using win_common::InterfaceKind;

constexpr win::USHORT kVersionNumber = 0x0100;

}  // namespace

EmulatedSystem::EmulatedSystem(Clock& clock, Bus& bus, std::string modulePath,
                               std::string currentDirectory)
    : clock_(clock),
      bus_(bus),
      module_path_(std::move(modulePath)),
      current_directory_(std::move(currentDirectory)) {
  bus_.AddObserver(this);
  // The hooks read faults_ when they run, so a fault set through Faults() after construction still
  // takes effect; each run counts as one call.
  SetFaultHooks({.allocationFails = [this] { return faults_.allocationFails.Hits(); },
                 .classDevsFails = [this] { return faults_.classDevsFails.Hits(); },
                 .sizeQueryReportsZero = [this] { return faults_.sizeQueryReportsZero.Hits(); }});
}

EmulatedSystem::~EmulatedSystem() {
  bus_.RemoveObserver(this);
}

// --- finding and opening interfaces ---

std::optional<std::vector<win_common::HostedSystem::ListedInterface>>
EmulatedSystem::ListInterfaces(InterfaceKind kind) {
  std::vector<ListedInterface> listed;
  for (const BusInterface& iface : bus_.Interfaces()) {
    // A USB device interface only where the device model asks for one.
    if (kind == InterfaceKind::Hid) {
      listed.push_back({HidInterfacePath(iface), LocationPathOf(iface)});
    } else if (iface.usb) {
      listed.push_back({UsbInterfacePath(iface), LocationPathOf(iface)});
    }
  }
  return listed;
}

win::HANDLE EmulatedSystem::CreateFileA(win::LPCSTR lpFileName, win::DWORD dwDesiredAccess,
                                        win::DWORD dwShareMode, win::LPSECURITY_ATTRIBUTES,
                                        win::DWORD, win::DWORD dwFlagsAndAttributes, win::HANDLE) {
  CatchUp();
  if (lpFileName == nullptr) {
    Fail(win::ERROR_INVALID_PARAMETER);
    return win::INVALID_HANDLE_VALUE;
  }
  // Device paths are case-insensitive, as all Windows object names are.
  const std::string wanted = win_common::FoldCase(lpFileName);
  // Only the caller's name was folded, so a match relies on the path functions returning lower
  // case.
  for (const BusInterface& iface : bus_.Interfaces()) {
    const bool hid = wanted == HidInterfacePath(iface);
    const bool usb = iface.usb && wanted == UsbInterfacePath(iface);
    if (!hid && !usb) {
      continue;
    }
    // Another process holding the device refuses readers and writers; a query-only open works.
    if (!iface.openable && (dwDesiredAccess & (win::GENERIC_READ | win::GENERIC_WRITE)) != 0) {
      Fail(win::ERROR_SHARING_VIOLATION);
      return win::INVALID_HANDLE_VALUE;
    }
    const win_common::OpenMode mode{dwDesiredAccess, dwShareMode};
    // Sharing is checked per instance, not per path: a handle opened through the USB path can
    // refuse an open through the HID path, and the reverse.
    for (const auto& [handle, object] : objects_.All()) {
      const File* open = std::get_if<File>(&object);
      if (open != nullptr && open->instance == iface.instance &&
          !win_common::SharingAllows(open->mode, mode)) {
        Fail(win::ERROR_SHARING_VIOLATION);
        return win::INVALID_HANDLE_VALUE;
      }
    }
    File file;
    file.instance = iface.instance;
    file.mode = mode;
    file.id = iface.id;
    file.usb = usb;
    file.overlapped = (dwFlagsAndAttributes & win::FILE_FLAG_OVERLAPPED) != 0;
    SetLastError(win::ERROR_SUCCESS);
    return objects_.Add(std::move(file));
  }
  Fail(win::ERROR_FILE_NOT_FOUND);
  return win::INVALID_HANDLE_VALUE;
}

win::BOOL EmulatedSystem::HidD_GetAttributes(win::HANDLE HidDeviceObject,
                                             win::PHIDD_ATTRIBUTES Attributes) {
  CatchUp();
  File* file = FindFile(HidDeviceObject);
  if (file == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  // The caller must fill in Size before the call; any other value is refused and nothing is
  // written.
  if (Attributes == nullptr || Attributes->Size != sizeof(win::HIDD_ATTRIBUTES)) {
    return Fail(win::ERROR_INVALID_PARAMETER);
  }
  // A handle stays in the table after its device is unplugged, so a valid handle can still find no
  // interface here.
  const BusInterface* iface = bus_.FindInstance(file->instance);
  if (iface == nullptr) {
    return Fail(win::ERROR_DEVICE_NOT_CONNECTED);
  }
  if (!iface->attributesReadable) {
    return Fail(win::ERROR_GEN_FAILURE);
  }
  // The USB identity is reported only for a handle opened through the USB path; a HID handle on
  // the same interface gets the interface's own vid and pid.
  const UsbIdentity ids =
      file->usb && iface->usb ? *iface->usb : UsbIdentity{iface->vid, iface->pid};
  Attributes->VendorID = ids.vid;
  Attributes->ProductID = ids.pid;
  Attributes->VersionNumber = kVersionNumber;
  return win::TRUE;
}

}  // namespace sim
