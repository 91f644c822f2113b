#include "app/form1.h"
#include "app/window_state.h"
#include "device/device_handle.h"
#include "platform/win/win_api.h"
#include "protocol/command_set.h"

void TForm1::FormClose(TObject* /*Sender*/, TCloseAction& /*Action*/) {
  win::UnregisterDeviceNotification(NotificationHandle);
  NotificationHandle = nullptr;
  // Hands a connected device back to its application and releases any handle still open.
  Disconnect();
  DeviceHandle = nullptr;
  // No file is deleted: the tool writes none, and removing files it did not write from wherever
  // the user started it could destroy the user's data.
}
