// One program at a time talks to a device. Windows lets every program that opens a HID device
// with read and write sharing write to it, so two updaters started by mistake on one bench would
// mix their reports in one bootloader. The first transfer on a device handle claims the device,
// through a mutex named after its path in the machine's global namespace (every session's
// programs see it), until that handle is closed; a transfer of another
// program's handle is refused meanwhile with ERROR_SHARING_VIOLATION. Opening, identifying and
// closing need no claim, so presence probes of a second program still see the device.
#pragma once

#include <map>
#include <string>

namespace native_win {

class DeviceClaims {
 public:
  DeviceClaims() = default;
  ~DeviceClaims();
  DeviceClaims(const DeviceClaims&) = delete;
  DeviceClaims& operator=(const DeviceClaims&) = delete;

  // A device handle was opened on path.
  void Opened(void* handle, const std::string& path);
  // Before a transfer on handle: true when this handle holds its device (or is no device handle
  // of ours); false when another program holds it.
  bool Claim(void* handle);
  // The handle is being closed: its claim ends with it.
  void Closing(void* handle);

 private:
  struct Entry {
    std::string name;  // the mutex's name, made from the device's path
    void* mutex = nullptr;
  };
  std::map<void*, Entry> entries_;
};

}  // namespace native_win
