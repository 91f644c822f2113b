#include "platform/widgets/win32/win32_window_system.h"

#include <algorithm>
#include <map>
#include <span>

#include "platform/widgets/application.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/picture_scales.h"
#include "platform/widgets/resources.h"
#include "platform/widgets/spoken_screen_tracker.h"
#include "platform/widgets/win32/native_accessibility.h"
#include "platform/widgets/win32/native_pictures.h"
#include "platform/widgets/win32/native_window.h"
#include "platform/win/win_system.h"

namespace {

win32_native::Rect PlaceOf(const TControl& control) {
  return {control.Left(), control.Top(), control.Width(), control.Height()};
}

win32_native::Fit FitOf(const TImage& image) {
  if (image.Stretch) {
    return win32_native::Fit::Stretch;
  }
  return image.Center ? win32_native::Fit::Center : win32_native::Fit::TopLeft;
}

}  // namespace

struct Win32WindowSystem::Impl {
  // One form's window. The window procedure reports into it; it only ever posts messages.
  class FormWindow : public win32_native::WindowEvents {
   public:
    FormWindow(TForm& form, Impl& owner) : form_(form), owner_(owner) {}

    void CloseRequested() override {
      if (Application != nullptr && native != nullptr) {
        Application->Post(native->Handle(), win::WM_CLOSE, 0, 0);
        owner_.inputQueued = true;
      }
    }

    void ButtonClicked(int id) override {
      auto found = buttons.find(id);
      if (Application == nullptr || found == buttons.end()) {
        return;
      }
      // A click that reaches a button no longer on the form goes nowhere.
      const auto& controls = form_.Controls();
      if (std::find(controls.begin(), controls.end(), found->second) == controls.end()) {
        return;
      }
      Application->PostClick(*found->second);
      owner_.inputQueued = true;
    }

    void DeviceChanged(std::uintptr_t event, const void* record, std::size_t size) override {
      if (Application == nullptr || native == nullptr) {
        return;
      }
      // The record is the sender's and gone after this call; the queue keeps a copy.
      Application->PostMessageBytes(native->Handle(), win::WM_DEVICECHANGE,
                                    static_cast<win::WPARAM>(event), record, size);
      owner_.inputQueued = true;
    }

    void DpiChanged(int dpi) override { owner_.PreparePictures(*this, dpi); }

    // Tells a screen reader what the window shows, when that changed since it was last told;
    // with announce the new screen is also spoken at once.
    void Speak(bool announce) {
      if (native == nullptr) {
        return;
      }
      if (const SpokenScreen* now = spoken_.Changed(form_)) {
        win32_native::SpeakClientArea(native->Handle(), now->name, now->description,
                                      announce && !now->name.empty());
      }
    }

    TForm& form_;
    Impl& owner_;
    SpokenScreenTracker spoken_;
    std::unique_ptr<win32_native::NativeFormWindow> native;
    std::map<int, TButton*> buttons;
  };

  // What a picture's bitmap in its window was made from: the control's picture, for a DPI.
  struct Picture {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    int dpi = 0;
  };

  IdleTime idleTime = IdleTime::Real;
  std::map<const TForm*, std::unique_ptr<FormWindow>> windows;
  // Each control's window and its id there (its index in creation order).
  std::map<const TControl*, std::pair<FormWindow*, int>> controls;
  std::map<const TImage*, Picture> pictures;
  bool inputQueued = false;
  std::size_t picturesPrepared = 0;

  FormWindow* WindowOf(const TForm* form) const {
    auto found = windows.find(form);
    return found == windows.end() ? nullptr : found->second.get();
  }

  // Gives the window the image's picture as drawn at dpi, decoded and made into a bitmap now,
  // unless it has that very picture at that DPI already: showing, hiding or moving a picture never
  // decodes. At more than 96 DPI the picture is the rendering of its source made for that scale
  // (Image6@2x.png at 192), so that it is not the form's own picture stretched.
  void PreparePicture(const TImage& image, win32_native::NativeFormWindow& native, int id,
                      int dpi) {
    Picture& picture = pictures[&image];
    const auto& bytes = image.PictureData();
    if (picture.data == bytes.data() && picture.size == bytes.size() && picture.dpi == dpi) {
      return;
    }
    picture = {bytes.data(), bytes.size(), dpi};
    const PictureRendering rendering = RenderingFor(image.PictureName(), dpi / 96.0);
    const auto source = rendering.scale == 1.0 ? std::span<const std::uint8_t>(bytes)
                                               : EmbeddedResource(rendering.resource);
    win32_native::Pixels pixels;
    const bool decoded =
        !source.empty() && win32_native::DecodePng(source.data(), source.size(), pixels);
    ++picturesPrepared;
    native.SetPicture(id, decoded ? &pixels : nullptr,
                      static_cast<int>(rendering.scale * 96.0 + 0.5));
  }

  // Every picture of the window, for the DPI it is drawn at now.
  void PreparePictures(FormWindow& window, int dpi) {
    for (const auto& [control, where] : controls) {
      if (where.first != &window) {
        continue;
      }
      if (const auto* image = dynamic_cast<const TImage*>(control)) {
        PreparePicture(*image, *window.native, where.second, dpi);
      }
    }
  }

  void Sync(TControl& control) {
    auto found = controls.find(&control);
    if (found == controls.end()) {
      return;
    }
    auto& [window, id] = found->second;
    win32_native::NativeFormWindow& native = *window->native;
    if (auto* image = dynamic_cast<TImage*>(&control)) {
      PreparePicture(*image, native, id, native.Dpi());
      native.PlacePicture(id, PlaceOf(control), control.Visible(), FitOf(*image));
      return;
    }
    if (auto* button = dynamic_cast<TButton*>(&control)) {
      native.SetChildText(id, button->Caption());
    } else if (auto* bar = dynamic_cast<TProgressBar*>(&control)) {
      native.SetProgress(id, bar->Min(), bar->Max(), bar->Position());
    } else if (auto* memo = dynamic_cast<TMemo*>(&control)) {
      // A whole firmware image is only worth handing to the edit control once someone sees it.
      if (control.Visible()) {
        native.SetChildText(id, memo->Lines()->Text());
      }
    }
    native.PlaceChild(id, PlaceOf(control), control.Visible(), control.Enabled());
  }

  void SyncChildren(TForm& form) {
    for (TControl* control : form.Controls()) {
      if (dynamic_cast<TImage*>(control) == nullptr) {
        Sync(*control);
      }
    }
  }
};

Win32WindowSystem::Win32WindowSystem(IdleTime idleTime) : impl_(std::make_unique<Impl>()) {
  impl_->idleTime = idleTime;
}

Win32WindowSystem::~Win32WindowSystem() {
  impl_->controls.clear();
  impl_->windows.clear();
}

win::HWND Win32WindowSystem::CreateNativeWindow(TForm& form) {
  if (Impl::FormWindow* existing = impl_->WindowOf(&form)) {
    return existing->native->Handle();
  }
  win32_native::FormWindowLayout layout;
  layout.left = form.Left();
  layout.top = form.Top();
  layout.clientWidth = form.ClientWidth();
  layout.clientHeight = form.ClientHeight();
  const TFormBorderStyle border = form.BorderStyle();
  layout.fixedSize =
      border != TFormBorderStyle::bsSizeable && border != TFormBorderStyle::bsSizeToolWin;
  layout.dialogFrame = border == TFormBorderStyle::bsDialog;
  layout.systemMenu = form.HasSystemMenu();
  layout.minimizeBox = form.HasMinimize();
  layout.maximizeBox = form.HasMaximize();
  layout.color = form.Color();
  layout.caption = form.Caption();
  layout.fontName = form.FontName();
  layout.fontHeight = form.FontHeight();

  auto window = std::make_unique<Impl::FormWindow>(form, *impl_);
  window->native = std::make_unique<win32_native::NativeFormWindow>(layout, *window);
  if (window->native->Handle() == nullptr) {
    throw Exception("Error creating window");
  }
  Impl::FormWindow* made = window.get();
  impl_->windows[&form] = std::move(window);

  int id = 0;
  for (TControl* control : form.Controls()) {
    ++id;  // ids start at 1: a control ID of 0 is no control's
    if (auto* button = dynamic_cast<TButton*>(control)) {
      made->native->AddButton(id, button->Caption());
      made->buttons[id] = button;
    } else if (dynamic_cast<TProgressBar*>(control) != nullptr) {
      made->native->AddProgressBar(id);
    } else if (auto* memo = dynamic_cast<TMemo*>(control)) {
      const bool horizontal = memo->ScrollBars == TScrollStyle::ssHorizontal ||
                              memo->ScrollBars == TScrollStyle::ssBoth;
      const bool vertical =
          memo->ScrollBars == TScrollStyle::ssVertical || memo->ScrollBars == TScrollStyle::ssBoth;
      made->native->AddEdit(id, horizontal, vertical);
    } else if (dynamic_cast<TImage*>(control) == nullptr) {
      continue;
    }
    impl_->controls[control] = {made, id};
    // Pictures included: every one is prepared now, for the DPI the window opened at.
    impl_->Sync(*control);
  }
  return made->native->Handle();
}

void Win32WindowSystem::ShowForm(TForm& form) {
  form.Handle();
  if (Impl::FormWindow* window = impl_->WindowOf(&form)) {
    impl_->SyncChildren(form);
    window->Speak(false);
    window->native->Show();
    window->native->UpdateNow();
  }
}

void Win32WindowSystem::HideForm(TForm& form) {
  if (Impl::FormWindow* window = impl_->WindowOf(&form)) {
    window->native->Hide();
  }
}

void Win32WindowSystem::DestroyForm(TForm& form) {
  Impl::FormWindow* window = impl_->WindowOf(&form);
  if (window == nullptr) {
    return;
  }
  // The form's controls may be gone already: forget whatever belonged to its window.
  for (auto it = impl_->controls.begin(); it != impl_->controls.end();) {
    it = it->second.first == window ? impl_->controls.erase(it) : std::next(it);
  }
  impl_->pictures.clear();
  impl_->windows.erase(&form);
}

void Win32WindowSystem::ControlChanged(TControl& control) {
  impl_->Sync(control);
}

void Win32WindowSystem::FormChanged(TForm& form) {
  if (Impl::FormWindow* window = impl_->WindowOf(&form)) {
    window->native->SetCaption(form.Caption());
  }
}

void Win32WindowSystem::Repaint(TForm& form) {
  if (Impl::FormWindow* window = impl_->WindowOf(&form)) {
    impl_->SyncChildren(form);
    // A message has been handled whole: what shows now is a screen, not a step towards one.
    window->Speak(true);
    window->native->UpdateNow();
  }
}

void Win32WindowSystem::PumpInput() {
  win32_native::DispatchWaitingMessages();
}

void Win32WindowSystem::Idle(win::DWORD maxMs) {
  win::System& world = win::CurrentSystem();
  const win::DWORD wait = std::min(maxMs, world.NextEventIn());
  impl_->inputQueued = false;
  win32_native::DispatchWaitingMessages();
  if (impl_->idleTime == IdleTime::World) {
    // The world's clock only moves when the world is asked to wait.
    world.WaitForEvents(impl_->inputQueued ? 0 : wait);
    return;
  }
  // The application's timers need no SetTimer: wait is already cut to the next due tick, so the
  // loop wakes in time to let the application's own queue deliver it.
  if (!impl_->inputQueued && wait > 0) {
    win32_native::WaitForInput(wait);
    win32_native::DispatchWaitingMessages();
  }
  world.WaitForEvents(0);
}

void Win32WindowSystem::ShowException(const std::string& message) {
  void* owner = nullptr;
  std::string title = "Error";
  if (Application != nullptr && Application->MainForm() != nullptr) {
    TForm* main = Application->MainForm();
    if (Impl::FormWindow* window = impl_->WindowOf(main)) {
      owner = window->native->Handle();
    }
    if (!main->Caption().empty()) {
      title = main->Caption();
    }
  }
  win32_native::ShowErrorBox(owner, title, message);
}

bool Win32WindowSystem::SaveClientArea(TForm& form, const std::string& path) {
  Impl::FormWindow* window = impl_->WindowOf(&form);
  if (window == nullptr) {
    return false;
  }
  impl_->SyncChildren(form);
  win32_native::Pixels pixels;
  return window->native->CaptureClientArea(pixels) && win32_native::SavePng(pixels, path);
}

std::size_t Win32WindowSystem::PicturesPrepared() const {
  return impl_->picturesPrepared;
}

int Win32WindowSystem::ChildId(const TControl& control) const {
  if (dynamic_cast<const TImage*>(&control) != nullptr) {
    return 0;
  }
  auto found = impl_->controls.find(&control);
  return found == impl_->controls.end() ? 0 : found->second.second;
}
