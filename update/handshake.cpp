#include "update/handshake.h"

#include <cstdint>
#include <string>

#include "image/flash_layout.h"
#include "image/image_loading.h"
#include "platform/win/win_api.h"
#include "protocol/command_exchange.h"
#include "protocol/command_set.h"
#include "protocol/packets.h"
#include "update/window_parts.h"

namespace {

constexpr win::DWORD InitialPauseMs = 100;
constexpr std::uint8_t LowestAcceptedVersion = 1;
constexpr std::uint8_t HighestAcceptedVersion = 38;
// Bootloaders below this version do not know the application flash size by themselves.
constexpr std::uint8_t OlderBootloaderLimit = 35;

// Connected goes false before Disconnect so that a half-made conversation is never told to
// start its application.
bool FailHandshake() {
  ProtocolState.Connected = false;
  Disconnect();
  return false;
}

bool SendFlashSize() {
  ProtocolState.CurrentCommand = CmdSetFlashSize;
  BeginPacket(CmdSetFlashSize);
  PutU32(&ReportBuffer[ReportPayloadOffset], FlashLayout.ApplicationFlashSize);

  const bool written = SendPacket();
  SetProgressPosition(9);
  if (!written) {
    return false;
  }
  const bool answered = ReceiveResponse();
  SetProgressPosition(10);
  return answered;
}

}  // namespace

// The bar tells the user how far the preparation got, so every step sets its own position whether
// or not the step then turns out to have failed.
bool ConnectDevice() {
  win::Sleep(InitialPauseMs);

  bool synced = SendSync();
  SetProgressPosition(2);
  if (!synced) {
    // A device that has just enumerated may miss the first packet; one more try, no more.
    synced = SendSync();
    if (!synced) {
      return FailHandshake();
    }
  }

  const bool confirmed = SendSync();
  SetProgressPosition(3);
  if (!confirmed) {
    return FailHandshake();
  }

  const bool versionRead = SendCommand(CmdQueryVersion);
  SetProgressPosition(4);
  if (!versionRead) {
    return FailHandshake();
  }
  ProtocolState.BootloaderVersion = ResponseBuffer[ReportPayloadOffset];
  if (ProtocolState.BootloaderVersion < LowestAcceptedVersion ||
      ProtocolState.BootloaderVersion > HighestAcceptedVersion) {
    return FailHandshake();
  }

  const bool idRead = SendCommand(CmdQueryDeviceId);
  SetProgressPosition(5);
  if (!idRead) {
    return FailHandshake();
  }
  ProtocolState.DeviceId = GetU32(&ResponseBuffer[ReportPayloadOffset]);
  if (ProtocolState.DeviceId == 0) {
    return FailHandshake();
  }

  const bool configRead = SendCommand(CmdQueryConfig);
  SetProgressPosition(6);
  if (!configRead) {
    return FailHandshake();
  }
  ProtocolState.Config0 = GetU32(&ResponseBuffer[ReportPayloadOffset]);
  ProtocolState.Config1 = GetU32(&ResponseBuffer[ReportPayloadOffset + 4]);
  SetProgressPosition(7);

  ComputeFlashLayout();
  SetProgressPosition(8);

  if (ProtocolState.BootloaderVersion < OlderBootloaderLimit && !SendFlashSize()) {
    return FailHandshake();
  }

  ProtocolState.Connected = true;
  SetProgressPosition(11);

  const std::string imagePath = WorkingDirectoryPrefix + ImageFileName;
  SetProgressPosition(13);

  ImageDescriptor.Length = 0;
  const bool loaded = LoadImage(imagePath);
  SetProgressPosition(14);
  if (!loaded) {
    // Whatever a failed load left in the buffer is not a firmware: nothing may be written into
    // the application flash, and the device keeps its bootloader for another attempt.
    return FailHandshake();
  }
  return true;
}
