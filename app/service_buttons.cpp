#include "app/form1.h"
#include "device/device_handle.h"
#include "device/hid_locator.h"
#include "device/mode_request.h"
#include "protocol/command_set.h"
#include "protocol/packets.h"
#include "update/handshake.h"
#include "update/update_run.h"

void TForm1::Button1Click(TObject* /*Sender*/) {
  if (!ReopenBootloader()) {
    return;
  }
  // The same start of a conversation as an update run's.
  BeginConversation(CmdQueryVersion);
  ConnectDevice();
}

void TForm1::Button2Click(TObject* /*Sender*/) {
  Disconnect();
}

void TForm1::Button4Click(TObject* /*Sender*/) {
  // Whatever handle is already held is used as it is, even one Disconnect left invalid.
  if (DeviceHandle == nullptr) {
    DeviceHandle = FindPadDevice(PadVid, PadPid);
    if (DeviceHandle == nullptr) {
      return;
    }
  }
  SendModeRequest(DeviceHandle);
}
