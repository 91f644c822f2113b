#include "sim/trace.h"

#include "platform/widgets/controls.h"
#include "platform/widgets/forms.h"
#include "sim/hex.h"

namespace sim {

std::vector<std::string> VisibleControls(const TForm& form) {
  std::vector<std::string> names;
  for (const TControl* c : form.Controls()) {
    if (c->Visible() && !c->Name().empty()) {
      names.push_back(c->Name());
    }
  }
  return names;
}

std::vector<std::string> EnabledButtons(const TForm& form) {
  std::vector<std::string> names;
  for (const TControl* c : form.Controls()) {
    if (dynamic_cast<const TButton*>(c) != nullptr && c->Enabled() && !c->Name().empty()) {
      names.push_back(c->Name());
    }
  }
  return names;
}

Trace::Trace(Clock& clock, Bus& bus) : clock_(clock), bus_(bus), origin_(clock.Now()) {
  for (const BusInterface& iface : bus_.Interfaces()) {
    OnPlug(iface);
  }
  bus_.AddObserver(this);
}

Trace::~Trace() {
  bus_.RemoveObserver(this);
}

void Trace::Add(const std::string& event) {
  std::string line = std::to_string(clock_.Now() - origin_) + " " + event;
  if (out_ != nullptr) {
    *out_ << line << '\n';
  }
  lines_.push_back(std::move(line));
}

std::string Trace::Joined(const char* kind, const std::vector<std::string>& names) {
  std::string text = kind;
  for (const std::string& name : names) {
    text += ' ';
    text += name;
  }
  return text;
}

void Trace::OnPlug(const BusInterface& iface) {
  Add("plug " + iface.id + " " + Hex16(iface.vid) + " " + Hex16(iface.pid));
}

void Trace::OnUnplug(const BusInterface& iface) {
  Add("unplug " + iface.id);
}

void Trace::OnOut(const BusInterface& iface, std::span<const std::uint8_t> report) {
  Add("out " + iface.id + " " + ToHex(report));
}

void Trace::OnIn(const std::string& id, std::span<const std::uint8_t> bytes) {
  Add(bytes.empty() ? "in " + id : "in " + id + " " + ToHex(bytes));
}

void Trace::OnRepaintMoment(TForm& form) {
  // Only what the moment shows differently from the last line of its kind is written.
  const std::string visible = Joined("visible", VisibleControls(form));
  if (!seen_visible_ || visible != last_visible_) {
    seen_visible_ = true;
    last_visible_ = visible;
    Add(visible);
  }
  const std::string enabled = Joined("enabled", EnabledButtons(form));
  if (!seen_enabled_ || enabled != last_enabled_) {
    seen_enabled_ = true;
    last_enabled_ = enabled;
    Add(enabled);
  }
}

void Trace::OnProgressSet(TProgressBar&, int position) {
  progress_.push_back(position);
  Add("progress " + std::to_string(position));
}

}  // namespace sim
