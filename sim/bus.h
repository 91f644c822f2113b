// The emulated USB bus: the HID interfaces present (each maybe with a USB device interface of its
// own IDs that opens onto the same id), in plug order; the device models behind them; and the
// schedule on which the models' answers take effect.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/clock.h"
#include "sim/device_model.h"

namespace sim {

struct BusInterface {
  std::string id;
  std::uint16_t vid = 0;
  std::uint16_t pid = 0;
  std::optional<UsbIdentity> usb;
  bool openable = true;
  bool attributesReadable = true;
  // Unique per plug: a handle opened before an unplug never reaches the interface plugged later
  // under the same id, as on a real machine.
  std::uint64_t instance = 0;
  DeviceModel* model = nullptr;
  // The bus port the device sits on: each model attached takes the next port (1, 2, ...) and
  // keeps it for every interface it plugs, whatever mode it comes in; 0 for an interface plugged
  // by hand, which sits nowhere known.
  std::uint32_t port = 0;
};

// Hears what happens on the bus: the emulated system (to complete reads and post notifications)
// and the trace.
class BusObserver {
 public:
  virtual ~BusObserver() = default;
  virtual void OnPlug(const BusInterface& /*iface*/) {}
  virtual void OnUnplug(const BusInterface& /*iface*/) {}
  // The tool wrote this report to a present interface (before the model hears of it).
  virtual void OnOut(const BusInterface& /*iface*/, std::span<const std::uint8_t> /*report*/) {}
  // An input report arrived on the interface.
  virtual void OnReport(const BusInterface& /*iface*/, std::span<const std::uint8_t> /*report*/) {}
  // A read of the tool completed with these bytes.
  virtual void OnIn(const std::string& /*id*/, std::span<const std::uint8_t> /*bytes*/) {}
};

class Bus {
 public:
  explicit Bus(Clock& clock);
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  Clock& clock() { return clock_; }

  // A model joins the bus: it is greeted at the current time and its answers are scheduled.
  void Attach(std::shared_ptr<DeviceModel> model);

  // Present interfaces in plug order.
  const std::vector<BusInterface>& Interfaces() const { return interfaces_; }
  const BusInterface* Find(const std::string& id) const;
  const BusInterface* FindInstance(std::uint64_t instance) const;

  // Immediate changes of the world (a test plugging or pulling a device by hand). A plug of a
  // present id and an unplug or input for an absent one are ignored, as for model answers.
  void Apply(const ModelAnswer& answer, DeviceModel* owner);
  void Unplug(const std::string& id);

  // The tool wrote report to the present interface instance: the trace hears of it, the model
  // answers, its answers are scheduled; the reply says how the write completes (its answers have
  // moved on to the schedule: the reply returned holds none).
  ModelReply Write(std::uint64_t instance, std::span<const std::uint8_t> report);
  // The emulated system reports a completed read (for the trace).
  void ReadCompleted(const std::string& id, std::span<const std::uint8_t> bytes);

  void AddObserver(BusObserver* observer);
  void RemoveObserver(BusObserver* observer);

  // The first failure of any model (a broken external model); empty while all work.
  const std::string& Failure() const { return failure_; }
  // Called once, at the first failure.
  void SetFailureHandler(std::function<void(const std::string&)> handler);

 private:
  class Slot;
  // The answers move into the clock's events.
  void Schedule(std::uint64_t t, std::vector<ModelAnswer> answers, DeviceModel* owner);
  void CheckFailure(const DeviceModel& model);
  // Calls tell(observer) for every observer. Observers may come and go while they are told: one
  // added meanwhile is told from the next event on, one removed is told no more. Allocates
  // nothing: it runs for every report both ways.
  template <class Tell>
  void TellObservers(Tell&& tell);

  Clock& clock_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<BusInterface> interfaces_;
  // A removed observer's place holds nullptr while observers are being told.
  std::vector<BusObserver*> observers_;
  int telling_ = 0;
  bool removed_while_telling_ = false;
  std::uint64_t next_instance_ = 1;
  std::string failure_;
  std::function<void(const std::string&)> failure_handler_;
  // Scheduled answers refer to the bus; they are dropped with it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sim
