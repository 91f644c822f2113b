#include "tests/support/process_state.h"

#include <algorithm>
#include <iterator>

#include "app/form1.h"
#include "app/screens.h"
#include "app/window_state.h"
#include "device/device_handle.h"
#include "device/report_channel.h"
#include "image/embedded_image.h"
#include "image/flash_layout.h"
#include "image/image_loading.h"
#include "platform/widgets/application.h"
#include "platform/widgets/resources.h"
#include "platform/widgets/window_system.h"
#include "platform/win/win_system.h"
#include "protocol/packets.h"
#include "update/window_parts.h"

namespace testing_support {

void ResetProcessState() {
  // The seams: no world, no window system, nobody to post to. Handles and windows an earlier case
  // got from its world mean nothing in the next one.
  win::InstallSystem(nullptr);
  win::SetMessageSink(nullptr);
  InstallWindowSystem(nullptr);
  Application = nullptr;
  // A window description or picture a case registered would otherwise replace the embedded one.
  ForgetRegisteredResources();

  // app/
  Form1 = nullptr;
  Animation = AnimationState{};
  WorkingDirectory.clear();
  NotificationHandle = nullptr;
  ResultPending = false;
  UpdateSucceeded = false;
  UpdateRunInProgress = false;

  // device/
  DeviceHandle = nullptr;
  WriteEvent = nullptr;
  ReadEvent = nullptr;
  WriteOverlapped = win::OVERLAPPED{};
  ReadOverlapped = win::OVERLAPPED{};

  // protocol/
  ReportBuffer.fill(0);
  ResponseBuffer.fill(0);
  ProtocolState = ProtocolStateRecord{};

  // update/: the parts of the window handed down to it
  InstallProgressBar(nullptr);
  WorkingDirectoryPrefix.clear();

  // image/
  InstallEmbeddedImage(nullptr);
  std::fill(std::begin(ImageBuffer), std::end(ImageBuffer), std::uint8_t{0});
  ImageDescriptor = ImageDescriptorRecord{};
  FlashLayout = FlashLayoutRecord{};
}

}  // namespace testing_support
