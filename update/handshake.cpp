#include "update/handshake.h"

#include <cstdint>
#include <string>

#include "app/form1.h"
#include "app/window_state.h"
#include "image/flash_layout.h"
#include "image/image_loading.h"
#include "platform/win/win_api.h"
#include "protocol/command_exchange.h"
#include "protocol/command_set.h"
#include "protocol/packets.h"

namespace {

constexpr win::DWORD InitialPauseMs = 100;
constexpr std::uint8_t LowestAcceptedVersion = 1;
constexpr std::uint8_t HighestAcceptedVersion = 38;
// Bootloaders below this version do not know the application flash size by themselves.
constexpr std::uint8_t OlderBootloaderLimit = 35;

// The bar tells the user how far the preparation got, so every step sets its own position
// whether or not the step then turns out to have failed.
void SetProgress(int position) {
  Form1->ProgressBar1->SetPosition(position);
}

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
  SetProgress(9);
  if (!written) {
    return false;
  }
  const bool answered = ReceiveResponse();
  SetProgress(10);
  return answered;
}

}  // namespace

bool ConnectDevice() {
  win::Sleep(InitialPauseMs);

  bool synced = SendSync();
  SetProgress(2);
  if (!synced) {
    // A device that has just enumerated may miss the first packet; one more try, no more.
    synced = SendSync();
    if (!synced) {
      return FailHandshake();
    }
  }

  const bool confirmed = SendSync();
  SetProgress(3);
  if (!confirmed) {
    return FailHandshake();
  }

  const bool versionRead = SendCommand(CmdQueryVersion);
  SetProgress(4);
  if (!versionRead) {
    return FailHandshake();
  }
  ProtocolState.BootloaderVersion = ResponseBuffer[ReportPayloadOffset];
  if (ProtocolState.BootloaderVersion < LowestAcceptedVersion ||
      ProtocolState.BootloaderVersion > HighestAcceptedVersion) {
    return FailHandshake();
  }

  const bool idRead = SendCommand(CmdQueryDeviceId);
  SetProgress(5);
  if (!idRead) {
    return FailHandshake();
  }
  ProtocolState.DeviceId = GetU32(&ResponseBuffer[ReportPayloadOffset]);
  if (ProtocolState.DeviceId == 0) {
    return FailHandshake();
  }

  const bool configRead = SendCommand(CmdQueryConfig);
  SetProgress(6);
  if (!configRead) {
    return FailHandshake();
  }
  ProtocolState.Config0 = GetU32(&ResponseBuffer[ReportPayloadOffset]);
  ProtocolState.Config1 = GetU32(&ResponseBuffer[ReportPayloadOffset + 4]);
  SetProgress(7);

  ComputeFlashLayout();
  SetProgress(8);

  if (ProtocolState.BootloaderVersion < OlderBootloaderLimit && !SendFlashSize()) {
    return FailHandshake();
  }

  ProtocolState.Connected = true;
  SetProgress(11);

  const std::string imagePath = WorkingDirectoryPrefix + ImageFileName;
  SetProgress(13);

  ImageDescriptor.Length = 0;
  const bool loaded = LoadImage(imagePath);
  SetProgress(14);
  if (!loaded) {
    // Whatever a failed load left in the buffer is not a firmware: nothing may be written into
    // the application flash, and the device keeps its bootloader for another attempt.
    return FailHandshake();
  }
  return true;
}
