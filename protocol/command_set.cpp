#include "protocol/command_set.h"

#include "device/device_handle.h"
#include "protocol/command_exchange.h"
#include "protocol/packets.h"

bool QueryChecksum(std::uint32_t startAddress, std::uint32_t length, std::uint16_t& checksum) {
  BeginPacket(CmdQueryChecksum);
  PutU32(&ReportBuffer[ReportPayloadOffset], startAddress);
  PutU32(&ReportBuffer[ReportPayloadOffset + 4], length);
  if (!SendPacket()) {
    return false;
  }
  if (!ReceiveResponse()) {
    return false;
  }
  checksum = GetU16(&ResponseBuffer[ReportPayloadOffset]);
  return true;
}

bool StartApplication() {
  BeginPacket(CmdStartApplication);
  // The device leaves its bootloader at once; no answer comes.
  return SendPacket();
}

void Disconnect() {
  if (DeviceHandle != win::INVALID_HANDLE_VALUE) {
    if (ProtocolState.Connected) {
      // Hands the controller back to its application; whether the write went through changes
      // nothing here.
      StartApplication();
    }
    CloseDeviceHandle(DeviceHandle);
    // Not none: the result timer of a run tells an ended conversation from no device this way.
    DeviceHandle = win::INVALID_HANDLE_VALUE;
  }
  ProtocolState.PacketNumber = 1;
  ProtocolState.Connected = false;
}
