/*
 * Hello builds one plug answer from the stored options on each call, using neither the time nor
 * the host it is given.
 */
#include "sim/hid_device_model.h"

namespace sim {

std::vector<ModelAnswer> HidDeviceModel::Hello(std::uint64_t, ModelHost&) {
  ModelAnswer plug = ModelAnswer::Plug(0, id_, options_.vid, options_.pid);
  if (options_.withUsbInterface) {
    plug.usb = UsbIdentity{options_.vid, options_.pid};
  }
  plug.openable = options_.openable;
  plug.attributesReadable = options_.attributesReadable;
  return {plug};
}

}  // namespace sim
