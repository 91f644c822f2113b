// Drives the updater on the emulated machine for the tests and the benchmarks: the machine
// (EmulatedMachine, on a virtual clock), the headless window system, the application and the
// trace, with the person's clicks and plugs as calls. updater-sim builds the same machine for its
// own runs (platform/programs/updater_sim/updater_sim_world.h) and picks its window system itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/win_api.h"
#include "sim/controller_options.h"
#include "sim/emulated_machine.h"
#include "sim/hid_device_model.h"

class TApplication;
class TForm;
class HeadlessWindowSystem;

namespace sim {

class DeviceModel;
class Trace;

class TestDriver {
 public:
  // The machine runs on the virtual clock whatever options.clock says: the tests must be
  // repeatable.
  explicit TestDriver(WorldOptions options = {});
  ~TestDriver();
  TestDriver(const TestDriver&) = delete;
  TestDriver& operator=(const TestDriver&) = delete;

  // --- the world ---
  Clock& clock();
  Bus& bus();
  EmulatedSystem& system();
  HeadlessWindowSystem& windowSystem();
  TApplication& application();
  Trace& trace();
  // World clock in ms since the driver was made (the trace's T).
  std::uint32_t Elapsed() const;
  win::DWORD TickCount() const;

  // --- devices ---
  // Plugs the built-in controller (bootloader or normal mode, as options say) under id. Plugs
  // take effect at once; their notifications wait for the next pump.
  void PlugController(const ControllerOptions& options = {}, const std::string& id = kControllerId);
  // Plugs a plain HID interface that answers nothing.
  void PlugHid(const std::string& id, const HidDeviceOptions& options);
  // Plugs any device model (the external bridge, a scripted model) under its own ids.
  void PlugModel(std::shared_ptr<DeviceModel> model);
  // Pulls the interface id out at once (pending reads on it fail, its notification queues).
  void Unplug(const std::string& id);
  // Flash content and statistics of the built-in controller plugged under id.
  const ControllerStats& ControllerStatsOf(const std::string& id = kControllerId) const;
  // Why a device model stopped working (a broken external model); empty while all work.
  std::string ModelFailure() const;

  // --- the application ---
  // Application->Initialize(), then createForms (e.g. Application->CreateForm(Form1)); then
  // shows the main form and pumps what its construction queued (the first repaint moment).
  void Start(const std::function<void()>& createForms);
  // Posts a click on the named control of the main form (hidden ones too) and pumps messages.
  void Click(const std::string& controlName);
  // Posts WM_CLOSE to the main form and pumps messages.
  void Close();
  // Posts a WM_DEVICECHANGE with a DEV_BROADCAST_HDR of this device type (or none when
  // deviceType is negative) and pumps messages.
  void PostDeviceChange(win::WPARAM event, long deviceType);
  // Pumps messages and lets the virtual clock run forward ms milliseconds.
  void RunFor(std::uint32_t ms);
  // Runs until pred is true (checked after every handled message and idle step) or maxMs passed;
  // returns pred's last value.
  bool RunUntil(const std::function<bool()>& pred, std::uint32_t maxMs);

  // Names of the main form's visible controls / enabled buttons, in creation order, now.
  std::vector<std::string> Visible() const;
  std::vector<std::string> Enabled() const;
  // Every trace line so far, in the trace format.
  const std::vector<std::string>& TraceLines() const;
  // Progress positions assigned so far, in order.
  const std::vector<int>& ProgressPositions() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
