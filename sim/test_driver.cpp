/*
 * Builds an emulated machine on a virtual clock, installs it and a headless window system, and
 * runs a TApplication on top, with a Trace observing both the bus and the application. Plugs and
 * unplugs act on the bus directly, while clicks, closing and device broadcasts are posted as
 * messages and pumped before the call returns. Click, Close, Visible and Enabled need a main form,
 * normally made through Start, and throw logic_error without one.
 */
#include "sim/test_driver.h"

#include <map>
#include <stdexcept>

#include "platform/widgets/application.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/headless/headless_window_system.h"
#include "platform/widgets/window_system.h"
#include "platform/win/win_system.h"
#include "sim/builtin_controller.h"
#include "sim/hid_device_model.h"
#include "sim/trace.h"

namespace sim {

// Members are declared in the order the world is built; the application goes first on the way
// down, while the world its forms still call into exists.
struct TestDriver::Impl {
  // Both systems are installed before the application is made, and the trace exists before it is
  // added as an observer.
  explicit Impl(const WorldOptions& o) : machine(VirtualClock(o)) {
    win::InstallSystem(&machine.system());
    InstallWindowSystem(&windows);
    trace = std::make_unique<Trace>(machine.clock(), machine.bus());
    app = std::make_unique<TApplication>();
    app->Initialize();
    app->AddObserver(trace.get());
  }
  // Resets the application first, while the trace observing it and both installed systems still
  // exist. The trace goes next, because its destructor removes it from the machine's bus. Only
  // then are the installed pointers cleared, before the members they point to are destroyed.
  ~Impl() {
    app.reset();
    trace.reset();
    InstallWindowSystem(nullptr);
    win::InstallSystem(nullptr);
  }

  TForm& MainForm() const {
    TForm* form = app->MainForm();
    if (form == nullptr) {
      throw std::logic_error("the test driver has no main form (was Start called?)");
    }
    return *form;
  }

  static WorldOptions VirtualClock(WorldOptions options) {
    options.clock = ClockKind::Virtual;
    return options;
  }

  EmulatedMachine machine;
  HeadlessWindowSystem windows;
  std::unique_ptr<Trace> trace;
  std::unique_ptr<TApplication> app;
  std::map<std::string, std::shared_ptr<BuiltinController>> controllers;
};

TestDriver::TestDriver(WorldOptions options) : impl_(std::make_unique<Impl>(options)) {}

TestDriver::~TestDriver() = default;

Clock& TestDriver::clock() {
  return impl_->machine.clock();
}
Bus& TestDriver::bus() {
  return impl_->machine.bus();
}
EmulatedSystem& TestDriver::system() {
  return impl_->machine.system();
}
HeadlessWindowSystem& TestDriver::windowSystem() {
  return impl_->windows;
}
TApplication& TestDriver::application() {
  return *impl_->app;
}
Trace& TestDriver::trace() {
  return *impl_->trace;
}

std::uint32_t TestDriver::Elapsed() const {
  // The cast keeps the low 32 bits, so the value wraps after 4,294,967,295 ms, about 49.7 days of
  // world time.
  return static_cast<std::uint32_t>(impl_->machine.clock().Now());
}

win::DWORD TestDriver::TickCount() const {
  return impl_->machine.clock().TickCount();
}

void TestDriver::PlugController(const ControllerOptions& options, const std::string& id) {
  auto model = std::make_shared<BuiltinController>(options, id);
  // The map shares ownership, so the statistics stay readable after an unplug. A second plug under
  // the same id replaces the entry, and ControllerStatsOf then reports the newer model.
  impl_->controllers[id] = model;
  impl_->machine.bus().Attach(model);
  // The plug takes effect now; its notification waits for the next pump.
  impl_->machine.clock().RunDue();
}

void TestDriver::PlugHid(const std::string& id, const HidDeviceOptions& options) {
  impl_->machine.bus().Attach(std::make_shared<HidDeviceModel>(id, options));
  impl_->machine.clock().RunDue();
}

void TestDriver::PlugModel(std::shared_ptr<DeviceModel> model) {
  impl_->machine.bus().Attach(std::move(model));
  impl_->machine.clock().RunDue();
}

void TestDriver::Unplug(const std::string& id) {
  impl_->machine.bus().Unplug(id);
}

// Looks only among the models PlugController made; a BuiltinController handed to PlugModel is not
// recorded in this map.
const ControllerStats& TestDriver::ControllerStatsOf(const std::string& id) const {
  auto it = impl_->controllers.find(id);
  if (it == impl_->controllers.end()) {
    throw std::out_of_range("no built-in controller was plugged as \"" + id + "\"");
  }
  return it->second->Stats();
}

std::string TestDriver::ModelFailure() const {
  return impl_->machine.bus().Failure();
}

void TestDriver::Start(const std::function<void()>& createForms) {
  impl_->app->Initialize();
  createForms();
  impl_->app->ShowMainForm();
  impl_->app->ProcessMessages();
}

void TestDriver::Click(const std::string& controlName) {
  TComponent* component = impl_->MainForm().FindComponent(controlName);
  // The cast gives null both for an unknown name and for a control that is not a button, so one
  // check covers both.
  auto* button = dynamic_cast<TButton*>(component);
  if (button == nullptr) {
    throw std::invalid_argument("the main form has no button \"" + controlName + "\"");
  }
  impl_->app->PostClick(*button);
  impl_->app->ProcessMessages();
}

void TestDriver::Close() {
  impl_->app->Post(impl_->MainForm().Handle(), win::WM_CLOSE, 0, 0);
  impl_->app->ProcessMessages();
}

void TestDriver::PostDeviceChange(win::WPARAM event, long deviceType) {
  // Broadcasts that are not for a registered interface class reach every top-level window.
  if (deviceType < 0) {
    impl_->app->Post(nullptr, win::WM_DEVICECHANGE, event, 0);
  } else {
    win::DEV_BROADCAST_HDR header{};
    header.dbch_size = sizeof header;
    header.dbch_devicetype = static_cast<win::DWORD>(deviceType);
    impl_->app->PostMessageBytes(nullptr, win::WM_DEVICECHANGE, event, &header, sizeof header);
  }
  impl_->app->ProcessMessages();
}

void TestDriver::RunFor(std::uint32_t ms) {
  impl_->app->RunFor(ms);
}

// Each turn tests pred, then termination, then handles one message; the clock is looked at only
// when no message was handled. So a maxMs of 0 still works through the queue, and pred wins when
// the application has terminated too.
bool TestDriver::RunUntil(const std::function<bool()>& pred, std::uint32_t maxMs) {
  TApplication& app = *impl_->app;
  app.ShowMainForm();
  const std::uint64_t start = impl_->machine.clock().Now();
  for (;;) {
    if (pred()) {
      return true;
    }
    if (app.Terminated()) {
      return false;
    }
    if (app.HandleMessage()) {
      continue;
    }
    const std::uint64_t elapsed = impl_->machine.clock().Now() - start;
    if (elapsed >= maxMs) {
      return pred();
    }
    // elapsed is below maxMs here, so the subtraction cannot wrap: with maxMs 100 and 30 ms gone,
    // 70 is passed.
    app.Idle(static_cast<win::DWORD>(maxMs - elapsed));
  }
}

std::vector<std::string> TestDriver::Visible() const {
  return VisibleControls(impl_->MainForm());
}

std::vector<std::string> TestDriver::Enabled() const {
  return EnabledButtons(impl_->MainForm());
}

const std::vector<std::string>& TestDriver::TraceLines() const {
  return impl_->trace->Lines();
}

const std::vector<int>& TestDriver::ProgressPositions() const {
  return impl_->trace->ProgressPositions();
}

}  // namespace sim
