// A plain HID interface that is not the controller: it answers nothing, and may be held by
// another process or have attributes that cannot be read.
#pragma once

#include <cstdint>
#include <string>

#include "sim/device_model.h"

namespace sim {

// Properties of a plain HID interface on the emulated bus (not the built-in controller).
struct HidDeviceOptions {
  std::uint16_t vid = 0x1234;
  std::uint16_t pid = 0x5678;
  bool openable = true;            // false: another process holds it (CreateFileA fails)
  bool attributesReadable = true;  // false: HidD_GetAttributes fails
  bool withUsbInterface = false;   // also present as a USB device interface of the same IDs
};

class HidDeviceModel : public DeviceModel {
 public:
  HidDeviceModel(std::string id, HidDeviceOptions options)
      : id_(std::move(id)), options_(options) {}

  std::vector<ModelAnswer> Hello(std::uint64_t t, ModelHost& host) override;
  ModelReply Out(std::uint64_t, const std::string&, std::span<const std::uint8_t>) override {
    return {};
  }

 private:
  std::string id_;
  HidDeviceOptions options_;
};

}  // namespace sim
