/*
 * Reopens the bootloader and starts numbered conversations; ProgramImage takes its opening command
 * from ProtocolState, so BeginConversation must run first.
 */
#include "update/update_run.h"

#include "device/device_handle.h"
#include "device/hid_locator.h"
#include "protocol/packets.h"
#include "update/programming_loop.h"

bool ReopenBootloader() {
  CloseDeviceHandle(DeviceHandle);
  // No closed handle stays in DeviceHandle while the probe runs.
  DeviceHandle = nullptr;
  DeviceHandle = FindHidDevice(BootloaderVid, BootloaderPid, &DevicePath);
  return DeviceHandle != nullptr;
}

void BeginConversation(std::uint32_t command) {
  ProtocolState.PacketNumber = 1;
  ProtocolState.CurrentCommand = command;
}

bool ProgramFromStart() {
  BeginConversation(CmdWriteApplication);
  return ProgramImage();
}
