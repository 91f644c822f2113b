#include "platform/widgets/forms.h"

#include <algorithm>

#include "platform/widgets/application_hooks.h"
#include "platform/widgets/window_system.h"

namespace {

// Live forms with a system window, in the order their windows were made.
std::vector<TForm*>& Windows() {
  static std::vector<TForm*> windows;
  return windows;
}

}  // namespace

TForm* FindFormByHandle(win::HWND hwnd) {
  if (hwnd == nullptr) {
    return nullptr;
  }
  for (TForm* form : Windows()) {
    if (form->Handle() == hwnd) {
      return form;
    }
  }
  return nullptr;
}

std::vector<TForm*> FormsWithWindows() {
  return Windows();
}

// TForm's constructor is defined with the description reader (form_description.cpp): a form is
// built from its description.

TForm::~TForm() {
  DestroyComponents();
  if (handle_ != nullptr) {
    auto& windows = Windows();
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
    if (WindowSystem* windowSystem = InstalledWindowSystem()) {
      windowSystem->DestroyForm(*this);
    }
  }
  if (ApplicationHooks* application = CurrentApplication()) {
    application->FormDestroyed(this);
  }
}

void TForm::ComponentRemoved(TComponent* component) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), component), controls_.end());
}

void TForm::SetCaption(std::string caption) {
  if (caption == caption_) {
    return;
  }
  caption_ = std::move(caption);
  WindowSystem* windowSystem = InstalledWindowSystem();
  if (windowSystem != nullptr && handle_ != nullptr) {
    windowSystem->FormChanged(*this);
  }
}

win::HWND TForm::Handle() {
  if (handle_ == nullptr) {
    handle_ = CurrentWindowSystem().CreateNativeWindow(*this);
    Windows().push_back(this);
  }
  return handle_;
}

void TForm::Show() {
  Handle();
  if (showing_) {
    return;
  }
  showing_ = true;
  CurrentWindowSystem().ShowForm(*this);
}

void TForm::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case win::WM_CLOSE:
      Close();
      Message.Result = 0;
      return;
    case win::WM_COMMAND:
      // Only a button of this form is clicked; lParam is compared before it is trusted.
      for (TControl* control : controls_) {
        auto* button = dynamic_cast<TButton*>(control);
        if (button != nullptr && reinterpret_cast<win::LPARAM>(button) == Message.LParam) {
          button->Click();
          break;
        }
      }
      Message.Result = 0;
      return;
    default:
      Message.Result = 0;
      return;
  }
}

void TForm::Close() {
  TCloseAction action = TCloseAction::caHide;
  // A handler may clear or replace OnClose; the copy keeps the callable alive until it returns.
  TCloseEvent handler = OnClose;
  if (handler) {
    handler(this, action);
  }
  if (action == TCloseAction::caNone) {
    return;
  }
  if (showing_) {
    showing_ = false;
    if (WindowSystem* windowSystem = InstalledWindowSystem()) {
      windowSystem->HideForm(*this);
    }
  }
  if (ApplicationHooks* application = CurrentApplication()) {
    application->FormClosed(*this);
  }
}

void TForm::Update() {
  if (ApplicationHooks* application = CurrentApplication()) {
    application->RepaintMoment(*this);
  }
}

TForm* TControl::ParentForm() const {
  return dynamic_cast<TForm*>(Owner());
}

void TControl::Changed() {
  // Before its form has a window there is nothing on screen to bring up to date; the window
  // system reads every control when it makes the window.
  WindowSystem* windowSystem = InstalledWindowSystem();
  TForm* form = ParentForm();
  if (windowSystem != nullptr && form != nullptr && form->HandleAllocated()) {
    windowSystem->ControlChanged(*this);
  }
}
