#include "platform/widgets/headless/headless_window_system.h"

#include <algorithm>
#include <cstdio>

#include "platform/widgets/application.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/form_composition.h"
#include "platform/widgets/forms.h"
#include "platform/win/win_system.h"

namespace {

// Fake handles never point at memory; they only need to differ from each other and from null.
win::HWND FakeWindowHandle(int index) {
  return reinterpret_cast<win::HWND>(static_cast<std::uintptr_t>(0x00010000u + 0x10u * index));
}

// Takes one button, progress bar or memo as it stands now.
void DrawNative(const TControl& control, HeadlessScreen::Native& native) {
  native.visible = control.Visible();
  native.enabled = control.Enabled();
  native.left = control.Left();
  native.top = control.Top();
  native.width = control.Width();
  native.height = control.Height();
  if (const auto* button = dynamic_cast<const TButton*>(&control)) {
    native.caption = button->Caption();
  } else if (const auto* bar = dynamic_cast<const TProgressBar*>(&control)) {
    native.position = bar->Position();
  }
}

// Draws the whole form as it stands now into screen.
void Draw(const TForm& form, HeadlessScreen& screen) {
  screen.stale = false;
  screen.picturesStale = false;
  screen.changed.clear();
  // The places of the controls are kept from one drawing to the next rather than made anew.
  PicturesInDrawingOrder(form, screen.pictures);
  for (const TControl* control : form.Controls()) {
    if (dynamic_cast<const TImage*>(control) == nullptr) {
      DrawNative(*control, screen.natives[control]);
    }
  }
}

// Draws what changed since the last drawing, as a real window paints only what was invalidated.
void DrawChanges(const TForm& form, HeadlessScreen& screen) {
  if (screen.picturesStale) {
    screen.picturesStale = false;
    PicturesInDrawingOrder(form, screen.pictures);
  }
  const std::vector<TControl*>& controls = form.Controls();
  for (const TControl* control : screen.changed) {
    // A control that left the form since it changed is not drawn (nor read).
    if (std::find(controls.begin(), controls.end(), control) != controls.end()) {
      DrawNative(*control, screen.natives[control]);
    }
  }
  screen.changed.clear();
}

}  // namespace

win::HWND HeadlessWindowSystem::CreateNativeWindow(TForm& /*form*/) {
  ++windows_created_;
  return FakeWindowHandle(windows_created_);
}

void HeadlessWindowSystem::ShowForm(TForm& form) {
  if (std::find(shown_.begin(), shown_.end(), &form) == shown_.end()) {
    shown_.push_back(&form);
  }
  Draw(form, screens_[&form]);
}

void HeadlessWindowSystem::HideForm(TForm& form) {
  shown_.erase(std::remove(shown_.begin(), shown_.end(), &form), shown_.end());
}

void HeadlessWindowSystem::DestroyForm(TForm& form) {
  HideForm(form);
  screens_.erase(&form);
  // Input aimed at a form that is gone, or at its buttons, has nowhere to go.
  input_.erase(
      std::remove_if(input_.begin(), input_.end(),
                     [&](const Input& in) {
                       return in.form == &form ||
                              (in.button != nullptr &&
                               static_cast<const TComponent*>(in.button)->Owner() == &form);
                     }),
      input_.end());
}

void HeadlessWindowSystem::ControlChanged(TControl& control) {
  ++control_changes_;
  const TForm* form = control.ParentForm();
  if (form == nullptr) {
    return;
  }
  HeadlessScreen& screen = screens_[form];
  if (dynamic_cast<const TImage*>(&control) != nullptr) {
    screen.picturesStale = true;
  } else if (std::find(screen.changed.begin(), screen.changed.end(), &control) ==
             screen.changed.end()) {
    screen.changed.push_back(&control);
  }
}

void HeadlessWindowSystem::FormChanged(TForm& /*form*/) {
  ++form_changes_;
}

void HeadlessWindowSystem::Repaint(TForm& form) {
  ++repaints_;
  // A repaint moment comes at every message of an update (thousands), and most change nothing.
  HeadlessScreen& screen = screens_[&form];
  if (screen.stale) {
    Draw(form, screen);
  } else {
    DrawChanges(form, screen);
  }
}

const HeadlessScreen* HeadlessWindowSystem::ScreenOf(const TForm& form) const {
  auto found = screens_.find(&form);
  return found == screens_.end() ? nullptr : &found->second;
}

void HeadlessWindowSystem::PumpInput() {
  if (Application == nullptr) {
    return;
  }
  std::vector<Input> input = std::move(input_);
  input_.clear();
  for (const Input& in : input) {
    if (in.button != nullptr) {
      Application->PostClick(*in.button);
    } else {
      Application->Post(in.form->Handle(), win::WM_CLOSE, 0, 0);
    }
  }
}

void HeadlessWindowSystem::Idle(win::DWORD maxMs) {
  win::CurrentSystem().WaitForEvents(maxMs);
}

void HeadlessWindowSystem::ShowException(const std::string& message) {
  exceptions_.push_back(message);
  std::fprintf(stderr, "%s\n", message.c_str());
}

bool HeadlessWindowSystem::SaveClientArea(TForm& /*form*/, const std::string& /*path*/) {
  return false;
}

void HeadlessWindowSystem::QueueClick(TButton& button) {
  input_.push_back(Input{&button, nullptr});
}

void HeadlessWindowSystem::QueueClose(TForm& form) {
  input_.push_back(Input{nullptr, &form});
}
