#include <cstring>

#include "app/form1.h"
#include "app/screens.h"
#include "app/window_state.h"
#include "device/device_handle.h"
#include "platform/win/win_api.h"

namespace {

// The device type of an arrival's record; a message without a record names no device interface.
win::DWORD DeviceTypeOf(const TMessage& Message) {
  if (Message.LParam == 0) {
    return win::DBT_DEVTYP_OEM;
  }
  win::DEV_BROADCAST_HDR header;
  std::memcpy(&header, reinterpret_cast<const void*>(Message.LParam), sizeof header);
  return header.dbch_devicetype;
}

}  // namespace

void TForm1::OnDeviceChange(TMessage& Message) {
  // A run learns of a vanished device from its own failing exchange; closing its handle or
  // setting up an idle screen under it would tear the run apart.
  if (UpdateRunInProgress) {
    return;
  }
  if (Message.WParam == win::DBT_DEVICEARRIVAL) {
    if (DeviceTypeOf(Message) != win::DBT_DEVTYP_DEVICEINTERFACE || DeviceHandle != nullptr) {
      return;
    }
    ShowIdleScreen();
    return;
  }
  if (Message.WParam == win::DBT_DEVICEREMOVECOMPLETE) {
    if (ResultPending) {
      return;
    }
    if (DeviceHandle != nullptr) {
      CloseDeviceHandle(DeviceHandle);
      DeviceHandle = nullptr;
      ShowIdleScreen();
      return;
    }
    if (IsPadPresent() || IsBootloaderPresent()) {
      return;
    }
    ShowNoDeviceScreen();
  }
}

void TForm1::Timer2Timer(TObject* /*Sender*/) {
  StopAnimation();
  HideScenes();
  CloseDeviceHandle(DeviceHandle);
  DeviceHandle = nullptr;
  ShowIdleScreen();
  Timer2->SetEnabled(false);
}
