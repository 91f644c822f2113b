// What the bus tells the emulated system: an interface plugged in or pulled out (a notification
// to the registered windows; the handles on a device that has gone end their transfers) and input
// reports (each open handle of the HID interface gets its own copy).
#include "platform/win/common/status_codes.h"
#include "sim/emulated_windows/emulated_system.h"

namespace sim {

void EmulatedSystem::Notify(const BusInterface& iface, win::WPARAM event) {
  NotifyDeviceChange(win_common::kHidInterfaceGuid, HidInterfacePath(iface), event);
  if (iface.usb) {
    NotifyDeviceChange(win::GUID_DEVINTERFACE_USB_DEVICE, UsbInterfacePath(iface), event);
  }
}

void EmulatedSystem::OnPlug(const BusInterface& iface) {
  Notify(iface, win::DBT_DEVICEARRIVAL);
}

void EmulatedSystem::OnUnplug(const BusInterface& iface) {
  for (auto& [key, object] : objects_.All()) {
    File* file = std::get_if<File>(&object);
    if (file == nullptr || file->instance != iface.instance) {
      continue;
    }
    file->input.clear();
    transfers_.EndAll(key, win_common::kStatusDeviceNotConnected);
  }
  Notify(iface, win::DBT_DEVICEREMOVECOMPLETE);
}

void EmulatedSystem::OnReport(const BusInterface& iface, std::span<const std::uint8_t> report) {
  // Every handle open on the HID interface gets its own copy of each input report.
  for (auto& [key, object] : objects_.All()) {
    File* file = std::get_if<File>(&object);
    if (file == nullptr || file->instance != iface.instance || file->usb) {
      continue;
    }
    // A read already waiting takes the report; otherwise it waits for the next read.
    if (transfers_.DeliverRead(key, [&](std::uint8_t* buffer, win::DWORD length) {
          return Deliver(*file, buffer, length, report);
        })) {
      continue;
    }
    if (file->input.size() == kInputBuffers) {
      file->input.pop_front();
      ++dropped_reports_;
    }
    // Copied only to be kept: a read already waiting takes the report straight from the bus.
    file->input.emplace_back(report.begin(), report.end());
  }
}

}  // namespace sim
