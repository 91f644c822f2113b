#include "app/form1.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/screens.h"
#include "app/window_state.h"
#include "device/report_channel.h"
#include "image/embedded_image.h"
#include "platform/win/win_api.h"
#include "update/window_parts.h"

TForm1* Form1 = nullptr;

namespace {

// The handlers the window description may name, bound to the window under construction.
THandlerTable HandlersOf(TForm1* form) {
  THandlerTable table;
  table.close["FormClose"] = [form](TObject* sender, TCloseAction& action) {
    form->FormClose(sender, action);
  };
  table.notify["Timer1Timer"] = [form](TObject* sender) { form->Timer1Timer(sender); };
  table.notify["Timer2Timer"] = [form](TObject* sender) { form->Timer2Timer(sender); };
  table.notify["Timer3Timer"] = [form](TObject* sender) { form->Timer3Timer(sender); };
  table.notify["Button3Click"] = [form](TObject* sender) { form->Button3Click(sender); };
  table.notify["Button1Click"] = [form](TObject* sender) { form->Button1Click(sender); };
  table.notify["Button2Click"] = [form](TObject* sender) { form->Button2Click(sender); };
  table.notify["Button4Click"] = [form](TObject* sender) { form->Button4Click(sender); };
  return table;
}

// A description that lacks a control the class declares is broken like any other unreadable
// description, and is reported the same way.
template <class T>
void BindControl(const TForm1& form, T*& field, const char* name) {
  field = dynamic_cast<T*>(form.FindComponent(name));
  if (field == nullptr) {
    throw Exception(std::string("The window description has no control ") + name +
                    " of the kind the window declares");
  }
}

std::string CurrentDirectoryText() {
  std::vector<char> buffer(260);
  for (;;) {
    const win::DWORD length =
        win::GetCurrentDirectoryA(static_cast<win::DWORD>(buffer.size()), buffer.data());
    // A directory that did not fit reports the size it needs, terminator included.
    if (length < buffer.size()) {
      return std::string(buffer.data(), length);
    }
    buffer.resize(length + 1);
  }
}

// The executable's file name without its extension.
std::string ExecutableCaption() {
  char path[512] = {};
  const win::DWORD copied = win::GetModuleFileNameA(nullptr, path, sizeof path);
  // A truncated path need not be terminated, so the length is bounded by the buffer.
  const char* const begin = path;
  const char* const end = begin + std::min<std::size_t>(copied, sizeof path);
  std::string name(begin, std::find(begin, end, '\0'));
  const std::size_t separator = name.find_last_of("\\:");
  if (separator != std::string::npos) {
    name.erase(0, separator + 1);
  }
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) {
    name.erase(dot);
  }
  return name;
}

}  // namespace

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner, "Form1.form", HandlersOf(this)) {
  BindControl(*this, Button1, "Button1");
  BindControl(*this, Button2, "Button2");
  BindControl(*this, Button3, "Button3");
  BindControl(*this, Button4, "Button4");
  BindControl(*this, Memo1, "Memo1");
  BindControl(*this, Memo2, "Memo2");
  BindControl(*this, Image1, "Image1");
  BindControl(*this, Image2, "Image2");
  BindControl(*this, Image3, "Image3");
  BindControl(*this, Image4, "Image4");
  BindControl(*this, Image5, "Image5");
  BindControl(*this, Timer1, "Timer1");
  BindControl(*this, Image6, "Image6");
  BindControl(*this, Image7, "Image7");
  BindControl(*this, Image8, "Image8");
  BindControl(*this, Image9, "Image9");
  BindControl(*this, Image10, "Image10");
  BindControl(*this, Image11, "Image11");
  BindControl(*this, Image12, "Image12");
  BindControl(*this, Timer2, "Timer2");
  BindControl(*this, Timer3, "Timer3");
  BindControl(*this, ProgressBar1, "ProgressBar1");
  BindControl(*this, Image13, "Image13");
  BindControl(*this, Image14, "Image14");
  BindControl(*this, Image15, "Image15");
  BindControl(*this, Image16, "Image16");
  BindControl(*this, Image17, "Image17");
  BindControl(*this, Image18, "Image18");
  BindControl(*this, Image19, "Image19");

  SetDoubleBuffered(true);

  WorkingDirectory = CurrentDirectoryText();
  WorkingDirectoryPrefix = WorkingDirectory + "\\";

  ProgressBar1->Hide();
  // The update procedure and the image loader below the window get the parts they use.
  InstallProgressBar(ProgressBar1);
  InstallEmbeddedImage(Memo1);

  SetCaption(ExecutableCaption());

  PrepareReportChannel();

  win::DEV_BROADCAST_DEVICEINTERFACE_A filter;
  std::memset(&filter, 0, sizeof filter);
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = win::DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_reserved = 0;
  win::HidD_GetHidGuid(&filter.dbcc_classguid);
  // Asking for the handle creates the system window here, before the window is shown.
  NotificationHandle =
      win::RegisterDeviceNotificationA(Handle(), &filter, win::DEVICE_NOTIFY_WINDOW_HANDLE);

  HideScenes();
  ShowIdleScreen();
}

TForm1::~TForm1() {
  InstallEmbeddedImage(nullptr);
  InstallProgressBar(nullptr);
}

void TForm1::Dispatch(TMessage& Message) {
  if (Message.Msg == win::WM_DEVICECHANGE) {
    OnDeviceChange(Message);
  }
  // No notification is refused: the platform's default answers every message.
  TForm::Dispatch(Message);
}
