// The Win32 window system with the real window procedure: the updater's window frame, and the
// rule that the user's input and device notifications only ever queue messages that the
// application handles when it pumps, never from inside the window procedure.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/visible_screen.h"
#include "platform/programs/updater_sim/updater_sim_options.h"
#include "platform/programs/updater_sim/updater_sim_screens.h"
#include "platform/programs/updater_sim/updater_sim_world.h"
#include "platform/widgets/application.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/resources.h"
#include "platform/widgets/win32/win32_window_system.h"
#include "platform/widgets/window_system.h"
#include "platform/win/win_system.h"
#include "tests/wine/native_messages.h"
#include "tests/wine/self_check.h"
#include "tests/wine/updater_in_window.h"

namespace {

using wine_test::UpdaterInWindow;

using wine_test::FrameOf;

// The screens a person saw, each once per change, taken at the window's repaint moments.
class ScreenWatcher : public ApplicationObserver {
 public:
  void OnRepaintMoment(TForm& /*form*/) override {
    const std::string screen = updater_sim::ScreenName(CurrentScreen());
    if (screens.empty() || screens.back() != screen) {
      screens.push_back(screen);
    }
  }
  std::vector<std::string> screens;
};

const bool frameCase = wine_test::RegisterCase("window-frame", [](const std::string&) {
  UpdaterInWindow run(updater_sim::Scenario::AttachedInUpdateMode);
  const wine_test::Frame frame = FrameOf(Form1->Handle());
  // A fixed dialog with a caption and only the close box, at the designed place and size.
  CHECK(frame.visible);
  CHECK(frame.caption);
  CHECK(frame.systemMenu);
  CHECK(!frame.minimizeBox);
  CHECK(!frame.maximizeBox);
  CHECK(!frame.sizingBorder);
  CHECK(frame.clientWidth == 640);
  CHECK(frame.clientHeight == 480);
  CHECK(frame.left == 542);
  CHECK(frame.top == 315);
  // The ready screen: "Update" is a visible, enabled native button; the service buttons and the
  // text boxes exist as hidden child windows.
  const int update = run.windows.ChildId(*Form1->Button3);
  CHECK(update != 0);
  CHECK(wine_test::ChildVisible(Form1->Handle(), update));
  CHECK(wine_test::ChildEnabled(Form1->Handle(), update));
  for (const char* hidden : {"Button1", "Button2", "Button4", "Memo1", "Memo2", "ProgressBar1"}) {
    auto* control = dynamic_cast<TControl*>(Form1->FindComponent(hidden));
    CHECK(control != nullptr);
    if (control != nullptr) {
      const int id = run.windows.ChildId(*control);
      CHECK(id != 0);
      CHECK(!wine_test::ChildVisible(Form1->Handle(), id));
    }
  }
});

const bool closeCase = wine_test::RegisterCase("close-box", [](const std::string&) {
  UpdaterInWindow run(updater_sim::Scenario::AttachedInUpdateMode);
  wine_test::PressCloseBox(Form1->Handle());
  // The window procedure only queues the close; the form is still there until the loop pumps.
  wine_test::DispatchWaiting();
  CHECK(Application->PendingMessages() == 1);
  CHECK(!Application->Terminated());
  CHECK(FrameOf(Form1->Handle()).visible);
  Application->ProcessMessages();
  CHECK(Application->Terminated());
  CHECK(!FrameOf(Form1->Handle()).visible);
});

const bool clickCase = wine_test::RegisterCase("update-click", [](const std::string&) {
  UpdaterInWindow run(updater_sim::Scenario::AttachedInUpdateMode);
  ScreenWatcher watcher;
  Application->AddObserver(&watcher);
  const int update = run.windows.ChildId(*Form1->Button3);
  CHECK(wine_test::ClickChildButton(Form1->Handle(), update));
  // The native click became a message; the update run has not begun inside the window procedure.
  CHECK(Application->PendingMessages() == 1);
  CHECK(!Form1->ProgressBar1->Visible());
  CHECK(watcher.screens.empty());
  // Handled when pumped: the whole run, its result 5 s later, and 4 s after that the idle screen.
  Application->RunFor(20000);
  // The controller came back in normal mode, so the idle screen is the controller screen.
  const std::vector<std::string> expected = {"updating", "success", "controller"};
  CHECK(watcher.screens == expected);
  Application->RemoveObserver(&watcher);
});

// A form that keeps every message it is handed, with a copy of the record lParam points at.
class ProbeForm : public TForm {
 public:
  struct Seen {
    win::UINT msg;
    win::WPARAM wParam;
    bool hasRecord;
    std::vector<unsigned char> record;
  };
  explicit ProbeForm(TComponent* owner) : TForm(owner, "Probe.form", THandlerTable{}) {}
  void Dispatch(TMessage& message) override {
    Seen seen{message.Msg, message.WParam, message.LParam != 0, {}};
    if (message.Msg == win::WM_DEVICECHANGE && message.LParam != 0) {
      const auto* header = reinterpret_cast<const win::DEV_BROADCAST_HDR*>(message.LParam);
      const auto* bytes = reinterpret_cast<const unsigned char*>(header);
      seen.record.assign(bytes, bytes + header->dbch_size);
    }
    messages.push_back(seen);
    TForm::Dispatch(message);
  }
  std::vector<Seen> messages;
};

const bool deviceCase = wine_test::RegisterCase("device-change", [](const std::string&) {
  updater_sim::SimWorld world(updater_sim::SimOptions{}, sim::ClockKind::Virtual);
  win::InstallSystem(&world.system());
  Win32WindowSystem windows(Win32WindowSystem::IdleTime::World);
  InstallWindowSystem(&windows);
  {
    RegisterEmbeddedResource("Probe.form",
                             std::string("form Probe: TProbe Left=20 Top=30 ClientWidth=200 "
                                         "ClientHeight=100 BorderStyle=bsDialog "
                                         "BorderIcons=biSystemMenu Color=clCream\n"));
    TApplication application;
    application.Initialize();
    ProbeForm* probe = nullptr;
    application.CreateForm(probe);
    application.ShowMainForm();
    application.ProcessMessages();
    probe->messages.clear();

    // An arrival as the system sends it: a device-interface record with the interface's path.
    const char path[] =
        R"(\\?\hid#vid_4b31&pid_9c02#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
    std::vector<unsigned char> record(sizeof(win::DEV_BROADCAST_DEVICEINTERFACE_A) + sizeof(path));
    auto* filter = reinterpret_cast<win::DEV_BROADCAST_DEVICEINTERFACE_A*>(record.data());
    filter->dbcc_size = static_cast<win::DWORD>(record.size());
    filter->dbcc_devicetype = win::DBT_DEVTYP_DEVICEINTERFACE;
    win::HidD_GetHidGuid(&filter->dbcc_classguid);
    std::memcpy(filter->dbcc_name, path, sizeof(path));
    const std::vector<unsigned char> sent = record;
    wine_test::SendDeviceChange(probe->Handle(), win::DBT_DEVICEARRIVAL, record.data());
    // The sender's record is gone once the message was delivered.
    std::fill(record.begin(), record.end(), 0xEE);
    wine_test::SendDeviceChange(probe->Handle(), win::DBT_DEVNODES_CHANGED, nullptr);

    CHECK(probe->messages.empty());
    CHECK(application.PendingMessages() == 2);
    application.ProcessMessages();
    CHECK(probe->messages.size() == 2);
    if (probe->messages.size() == 2) {
      CHECK(probe->messages[0].msg == win::WM_DEVICECHANGE);
      CHECK(probe->messages[0].wParam == win::DBT_DEVICEARRIVAL);
      CHECK(probe->messages[0].record == sent);
      CHECK(probe->messages[1].msg == win::WM_DEVICECHANGE);
      CHECK(probe->messages[1].wParam == win::DBT_DEVNODES_CHANGED);
      CHECK(!probe->messages[1].hasRecord);
    }
  }
  InstallWindowSystem(nullptr);
  win::InstallSystem(nullptr);
});

}  // namespace
