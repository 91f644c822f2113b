#include "platform/widgets/headless/headless_window_system.h"

#include <algorithm>
#include <cstdio>

#include "platform/widgets/application.h"
#include "platform/widgets/forms.h"
#include "platform/win/win_system.h"

namespace {

// Fake handles never point at memory; they only need to differ from each other and from null.
win::HWND FakeWindowHandle(int index) {
  return reinterpret_cast<win::HWND>(static_cast<std::uintptr_t>(0x00010000u + 0x10u * index));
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
}

void HeadlessWindowSystem::HideForm(TForm& form) {
  shown_.erase(std::remove(shown_.begin(), shown_.end(), &form), shown_.end());
}

void HeadlessWindowSystem::DestroyForm(TForm& form) {
  HideForm(form);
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

void HeadlessWindowSystem::ControlChanged(TControl& /*control*/) {
  ++control_changes_;
}

void HeadlessWindowSystem::FormChanged(TForm& /*form*/) {
  ++form_changes_;
}

void HeadlessWindowSystem::Repaint(TForm& /*form*/) {
  ++repaints_;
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

void HeadlessWindowSystem::QueueClick(TButton& button) {
  input_.push_back(Input{&button, nullptr});
}

void HeadlessWindowSystem::QueueClose(TForm& form) {
  input_.push_back(Input{nullptr, &form});
}
