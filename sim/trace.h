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

class TControl;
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
  // Whether the lines and positions are kept for Lines() and ProgressPositions() (they are unless
  // told otherwise): a long run that writes them out need not hold them too.
  void KeepLines(bool keep) { keep_lines_ = keep; }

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
  // Whether the form's named controls show or enable differently from the last moment: the
  // controls' own flags, read through pointers found once, no name looked at.
  bool SeenChanged(const TForm& form);

  Clock& clock_;
  Bus& bus_;
  std::uint64_t origin_;
  std::ostream* out_ = nullptr;
  bool keep_lines_ = true;
  std::vector<std::string> lines_;
  // The form's controls at the last repaint moment, whether each is a named button, and the
  // visible and enabled flags of the named ones then (bit 0 visible, bit 1 an enabled button).
  const TForm* seen_form_ = nullptr;
  std::vector<const TControl*> controls_;
  std::vector<std::uint8_t> named_button_;  // per control: 0 unnamed, 1 named, 2 named button
  std::vector<std::uint8_t> seen_;
  std::vector<std::uint8_t> now_;  // this moment's flags, kept to spare an allocation a moment
  std::vector<int> progress_;
  std::string last_visible_;
  std::string last_enabled_;
  bool seen_visible_ = false;
  bool seen_enabled_ = false;
};

}  // namespace sim
