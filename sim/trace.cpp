/*
 * Turns bus and application events into text lines, each starting with the clock time since the
 * trace was made. The observer methods format an event and pass it to Add, which writes it to the
 * stream, keeps it in memory, or both, as set. Repaint moments go through SeenChanged first, which
 * compares the controls' flags with those of the last moment. The bus must outlive the trace,
 * whose destructor unregisters from it.
 */
#include "sim/trace.h"

#include <algorithm>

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

// Visibility is not looked at: a hidden button that is enabled is listed.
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
  // Registered only after the interfaces already present are listed, so their lines come before
  // that of any later event.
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
  if (keep_lines_) {
    lines_.push_back(std::move(line));
  }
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

bool Trace::SeenChanged(const TForm& form) {
  const std::vector<TControl*>& controls = form.Controls();
  // Compares the control pointers in order, and the form's address too, so another form counts as
  // a change.
  const bool sameControls = &form == seen_form_ && controls.size() == controls_.size() &&
                            std::equal(controls_.begin(), controls_.end(), controls.begin());
  if (!sameControls) {
    seen_form_ = &form;
    controls_.assign(controls.begin(), controls.end());
    named_button_.clear();
    for (const TControl* c : controls_) {
      named_button_.push_back(c->Name().empty()                            ? 0
                              : dynamic_cast<const TButton*>(c) != nullptr ? 2
                                                                           : 1);
    }
  }
  now_.resize(controls_.size());
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    const TControl* c = controls_[i];
    // A visible, enabled named button gives 1 | 2 = 3 and a visible, disabled one 1; a visible
    // named control of another kind gives 1 whether enabled or not.
    now_[i] = named_button_[i] == 0
                  ? 0
                  : static_cast<std::uint8_t>((c->Visible() ? 1 : 0) |
                                              (named_button_[i] == 2 && c->Enabled() ? 2 : 0));
  }
  if (sameControls && now_ == seen_) {
    return false;
  }
  // The swap keeps both buffers; the old flags left in now_ are overwritten at the next moment.
  seen_.swap(now_);
  return true;
}

void Trace::OnRepaintMoment(TForm& form) {
  // Most moments show what the last one showed: the lines are built only when a flag changed.
  if (!SeenChanged(form)) {
    return;
  }
  // Only what the moment shows differently from the last line of its kind is written.
  const std::string visible = Joined("visible", VisibleControls(form));
  // Still needed after SeenChanged: when only a button's enabling changed, the visible line is the
  // same as before and is not repeated.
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
  if (keep_lines_) {
    progress_.push_back(position);
  }
  Add("progress " + std::to_string(position));
}

}  // namespace sim
