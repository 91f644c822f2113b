// The trace of a run on the emulated machine, one event a line: plugs and unplugs of the bus, the
// reports the tool wrote and the reads that completed, the progress bar's assignments, and what a
// person could see at each moment the window can repaint (written only when it changed).
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "platform/widgets/application.h"
#include "sim/bus.h"
#include "sim/clock.h"

class TForm;

namespace sim {

// Names of the form's visible controls / enabled buttons, in creation order.
std::vector<std::string> VisibleControls(const TForm& form);
std::vector<std::string> EnabledButtons(const TForm& form);

class Trace : public BusObserver, public ApplicationObserver {
 public:
  // T counts from the clock's time now. The interfaces present now are listed first, at T.
  Trace(Clock& clock, Bus& bus);
  ~Trace() override;
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // Also writes every line, as it comes, to out (updater-sim --trace FILE).
  void WriteTo(std::ostream* out) { out_ = out; }

  const std::vector<std::string>& Lines() const { return lines_; }
  const std::vector<int>& ProgressPositions() const { return progress_; }

  void OnPlug(const BusInterface& iface) override;
  void OnUnplug(const BusInterface& iface) override;
  void OnOut(const BusInterface& iface, std::span<const std::uint8_t> report) override;
  void OnIn(const std::string& id, std::span<const std::uint8_t> bytes) override;
  void OnRepaintMoment(TForm& form) override;
  void OnProgressSet(TProgressBar& bar, int position) override;

 private:
  void Add(const std::string& event);
  static std::string Joined(const char* kind, const std::vector<std::string>& names);

  Clock& clock_;
  Bus& bus_;
  std::uint64_t origin_;
  std::ostream* out_ = nullptr;
  std::vector<std::string> lines_;
  std::vector<int> progress_;
  std::string last_visible_;
  std::string last_enabled_;
  bool seen_visible_ = false;
  bool seen_enabled_ = false;
};

}  // namespace sim
