/*
 * Carries reports and plug events between device models and observers, with the clock deciding
 * when a model's answers take effect. Attach and Write call a model, check it for failure and pass
 * its answers to Schedule, which turns each into a clock event; when the clock runs that event,
 * Apply changes the interface list and tells the observers. Nothing scheduled happens until
 * someone runs the clock. Observers may call back into the bus, so interfaces are copied before
 * they are told.
 */
#include "sim/bus.h"

#include <algorithm>

namespace sim {

ModelAnswer ModelAnswer::Plug(std::uint32_t delayMs, std::string id, std::uint16_t vid,
                              std::uint16_t pid, std::optional<UsbIdentity> usb) {
  ModelAnswer a;
  a.kind = Kind::Plug;
  a.delayMs = delayMs;
  a.id = std::move(id);
  a.vid = vid;
  a.pid = pid;
  a.usb = usb;
  return a;
}

ModelAnswer ModelAnswer::Unplug(std::uint32_t delayMs, std::string id) {
  ModelAnswer a;
  a.kind = Kind::Unplug;
  a.delayMs = delayMs;
  a.id = std::move(id);
  return a;
}

ModelAnswer ModelAnswer::In(std::uint32_t delayMs, std::string id, ReportBytes report) {
  ModelAnswer a;
  a.kind = Kind::In;
  a.delayMs = delayMs;
  a.id = std::move(id);
  a.report = std::move(report);
  return a;
}

// One model on the bus, and the host it talks to between requests.
class Bus::Slot : public ModelHost {
 public:
  Slot(Bus& bus, std::shared_ptr<DeviceModel> model) : bus_(bus), model_(std::move(model)) {}
  DeviceModel& model() { return *model_; }

  std::uint64_t Now() const override { return bus_.clock_.Now(); }
  bool Present(const std::string& id) const override { return bus_.Find(id) != nullptr; }
  void After(std::uint32_t delayMs, std::function<void()> action) override {
    // The clock can outlive the bus, so the event holds only a weak reference and does nothing
    // once the bus is gone.
    std::weak_ptr<bool> alive = bus_.alive_;
    bus_.clock_.After(delayMs, [alive, action = std::move(action)] {
      if (!alive.expired()) {
        action();
      }
    });
  }
  void Apply(const std::vector<ModelAnswer>& answers) override {
    // Even a zero delay goes through the clock, so the answers take effect at its next run and not
    // inside this call. Schedule moves from its vector, hence the copy.
    bus_.Schedule(bus_.clock_.Now(), std::vector<ModelAnswer>(answers), model_.get());
  }

 private:
  Bus& bus_;
  std::shared_ptr<DeviceModel> model_;
};

template <class Tell>
void Bus::TellObservers(Tell&& tell) {
  ++telling_;
  // Fixing the count leaves out observers added during the round. Indexing stays valid when such
  // an addition reallocates the vector, where an iterator would not.
  const std::size_t count = observers_.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (BusObserver* observer = observers_[i]) {
      tell(*observer);
    }
  }
  // Rounds nest when an observer causes another event; only the outermost may compact the list, as
  // erasing earlier would shift the indices of rounds still running.
  if (--telling_ == 0 && removed_while_telling_) {
    removed_while_telling_ = false;
    observers_.erase(std::remove(observers_.begin(), observers_.end(), nullptr), observers_.end());
  }
}

Bus::Bus(Clock& clock) : clock_(clock) {}
Bus::~Bus() = default;

void Bus::Attach(std::shared_ptr<DeviceModel> model) {
  // Slots are held by pointer, so a model may keep the host it gets in Hello while the vector
  // grows.
  slots_.push_back(std::make_unique<Slot>(*this, std::move(model)));
  Slot& slot = *slots_.back();
  const std::uint64_t t = clock_.Now();
  std::vector<ModelAnswer> answers = slot.model().Hello(t, slot);
  CheckFailure(slot.model());
  Schedule(t, std::move(answers), &slot.model());
}

const BusInterface* Bus::Find(const std::string& id) const {
  for (const BusInterface& i : interfaces_) {
    if (i.id == id) {
      return &i;
    }
  }
  return nullptr;
}

const BusInterface* Bus::FindInstance(std::uint64_t instance) const {
  for (const BusInterface& i : interfaces_) {
    if (i.instance == instance) {
      return &i;
    }
  }
  return nullptr;
}

void Bus::Schedule(std::uint64_t t, std::vector<ModelAnswer> answers, DeviceModel* owner) {
  for (ModelAnswer& answer : answers) {
    // Delays count from the time of the request: t = 100 with delayMs = 50 takes effect at 150.
    const std::uint64_t at = t + answer.delayMs;
    // The answer moves into the event, its report with it: nothing is copied or allocated.
    auto event = [this, alive = std::weak_ptr<bool>(alive_), answer = std::move(answer), owner] {
      if (!alive.expired()) {
        Apply(answer, owner);
      }
    };
    static_assert(Clock::Action::FitsInline<decltype(event)>(),
                  "an answer's event is held by the clock without an allocation");
    clock_.At(at, std::move(event));
  }
}

void Bus::Apply(const ModelAnswer& answer, DeviceModel* owner) {
  switch (answer.kind) {
    case ModelAnswer::Kind::Plug: {
      if (Find(answer.id) != nullptr) {
        return;
      }
      BusInterface iface;
      iface.id = answer.id;
      iface.vid = answer.vid;
      iface.pid = answer.pid;
      iface.usb = answer.usb;
      iface.openable = answer.openable;
      iface.attributesReadable = answer.attributesReadable;
      iface.instance = next_instance_++;
      iface.model = owner;
      // Slots are only ever appended, so the index is a stable port: the second model attached
      // gets port 2. Without an owner the port stays 0.
      for (std::size_t i = 0; owner != nullptr && i < slots_.size(); ++i) {
        if (&slots_[i]->model() == owner) {
          iface.port = static_cast<std::uint32_t>(i + 1);
        }
      }
      interfaces_.push_back(iface);
      TellObservers([&](BusObserver& o) { o.OnPlug(iface); });
      return;
    }
    case ModelAnswer::Kind::Unplug:
      Unplug(answer.id);
      return;
    case ModelAnswer::Kind::In: {
      const BusInterface* found = Find(answer.id);
      if (found == nullptr) {
        return;
      }
      const BusInterface iface = *found;
      TellObservers([&](BusObserver& o) { o.OnReport(iface, answer.report); });
      return;
    }
  }
}

void Bus::Unplug(const std::string& id) {
  auto it = std::find_if(interfaces_.begin(), interfaces_.end(),
                         [&](const BusInterface& i) { return i.id == id; });
  if (it == interfaces_.end()) {
    return;
  }
  // Copied and erased before the telling, so observers that look up the id no longer find it.
  const BusInterface gone = *it;
  interfaces_.erase(it);
  TellObservers([&](BusObserver& o) { o.OnUnplug(gone); });
}

ModelReply Bus::Write(std::uint64_t instance, std::span<const std::uint8_t> report) {
  // Lookup is by instance, not id, so a handle from before a replug fails here even if the same id
  // is present again.
  const BusInterface* found = FindInstance(instance);
  if (found == nullptr) {
    ModelReply reply;
    reply.write.kind = WriteOutcome::Kind::Fail;
    reply.write.error = win::ERROR_DEVICE_NOT_CONNECTED;
    return reply;
  }
  const BusInterface iface = *found;
  TellObservers([&](BusObserver& o) { o.OnOut(iface, report); });
  if (iface.model == nullptr) {
    return {};
  }
  // Taken before the model runs, so on a real clock its computing time does not add to the
  // answer's delay.
  const std::uint64_t t = clock_.Now();
  ModelReply reply = iface.model->Out(t, iface.id, report);
  CheckFailure(*iface.model);
  Schedule(t, std::move(reply.answers), iface.model);
  reply.answers.clear();
  return reply;
}

void Bus::ReadCompleted(const std::string& id, std::span<const std::uint8_t> bytes) {
  TellObservers([&](BusObserver& o) { o.OnIn(id, bytes); });
}

void Bus::AddObserver(BusObserver* observer) {
  observers_.push_back(observer);
}

void Bus::RemoveObserver(BusObserver* observer) {
  if (telling_ > 0) {
    // Blanking the entry instead of erasing it keeps the indices of the running rounds right.
    std::replace(observers_.begin(), observers_.end(), observer,
                 static_cast<BusObserver*>(nullptr));
    removed_while_telling_ = true;
    return;
  }
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void Bus::SetFailureHandler(std::function<void(const std::string&)> handler) {
  failure_handler_ = std::move(handler);
  // A failure that came before the handler was set, such as one during Attach, is reported at
  // once.
  if (!failure_.empty() && failure_handler_) {
    failure_handler_(failure_);
  }
}

void Bus::CheckFailure(const DeviceModel& model) {
  if (!failure_.empty()) {
    return;
  }
  std::string why = model.Failure();
  if (why.empty()) {
    return;
  }
  failure_ = std::move(why);
  if (failure_handler_) {
    failure_handler_(failure_);
  }
}

}  // namespace sim
