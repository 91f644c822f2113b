#include "platform/widgets/web/web_window_system.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <utility>

#include "platform/widgets/application.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/form_composition.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/picture_scales.h"
#include "platform/widgets/resources.h"
#include "platform/widgets/web/page_calls.h"
#include "platform/win/win_system.h"

namespace {

// A PNG's signature and header chunk: all a table holds of a picture the page serves as a file.
constexpr std::size_t kPngHeaderOnly = 33;

// A window handle only names the form's window: it points at nothing.
win::HWND WindowHandle(int id) {
  return reinterpret_cast<win::HWND>(static_cast<std::uintptr_t>(0x00020000u + 0x10u * id));
}

// A colour of the form description (0x00BBGGRR) as CSS writes it.
std::string CssColour(std::uint32_t colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour & 0xFFu, (colour >> 8) & 0xFFu,
                (colour >> 16) & 0xFFu);
  return text;
}

}  // namespace

WebWindowSystem::WebWindowSystem(std::string pictureFolder, std::function<bool()> holdsDevice)
    : picture_folder_(std::move(pictureFolder)), holds_device_(std::move(holdsDevice)) {
  web_window::StartPage();
  ratio_ = web_window::DevicePixelRatio();
}

WebWindowSystem::~WebWindowSystem() {
  for (const auto& [form, window] : windows_) {
    web_window::RemoveForm(window.id);
  }
  web_window::GuardPageClose(false);
}

WebWindowSystem::Window* WebWindowSystem::FindWindow(const TForm& form) {
  const auto found = windows_.find(&form);
  return found == windows_.end() ? nullptr : &found->second;
}

WebWindowSystem::Element* WebWindowSystem::FindElement(Window& window, const TControl& control) {
  for (Element& element : window.elements) {
    if (element.control == &control) {
      return &element;
    }
  }
  return nullptr;
}

std::string WebWindowSystem::SourceOf(const TImage& image) const {
  if (image.PictureName().empty()) {
    return {};
  }
  const std::string rendering = RenderingFor(image.PictureName(), ratio_).resource;
  // The updater's table holds only the pictures' headers: the page serves the pictures. A
  // picture the program carries whole (a form of its own, a test's) is handed to the page.
  const std::span<const std::uint8_t> bytes = EmbeddedResource(rendering);
  if (bytes.size() > kPngHeaderOnly) {
    return web_window::PictureUrl(rendering, bytes.data(), static_cast<int>(bytes.size()));
  }
  return picture_folder_ + rendering;
}

win::HWND WebWindowSystem::CreateNativeWindow(TForm& form) {
  if (Window* window = FindWindow(form)) {
    return WindowHandle(window->id);
  }
  Window& window = windows_[&form];
  window.id = next_id_++;
  web_window::MakeForm(window.id, form.ClientWidth(), form.ClientHeight(), CssColour(form.Color()),
                       form.FontName(), std::abs(form.FontHeight()));
  for (TControl* control : form.Controls()) {
    Element element;
    element.id = next_id_++;
    element.control = control;
    if (const auto* image = dynamic_cast<const TImage*>(control)) {
      // Every picture is asked of the page now, for the screen the page shows on, so that showing
      // it later waits for nothing.
      element.kind = Element::Kind::Picture;
      element.source = SourceOf(*image);
      web_window::MakePicture(window.id, element.id, element.source);
    } else if (dynamic_cast<const TButton*>(control) != nullptr) {
      element.kind = Element::Kind::Button;
      web_window::MakeButton(window.id, element.id, control->TabOrder());
    } else if (dynamic_cast<const TProgressBar*>(control) != nullptr) {
      element.kind = Element::Kind::Bar;
      web_window::MakeProgressBar(window.id, element.id);
    } else if (dynamic_cast<const TMemo*>(control) != nullptr) {
      element.kind = Element::Kind::Memo;
      web_window::MakeMemo(window.id, element.id);
    } else {
      continue;
    }
    window.elements.push_back(std::move(element));
  }
  return WindowHandle(window.id);
}

void WebWindowSystem::SyncPlace(Element& element) {
  const TControl& control = *element.control;
  if (element.left == control.Left() && element.top == control.Top() &&
      element.width == control.Width() && element.height == control.Height()) {
    return;
  }
  element.left = control.Left();
  element.top = control.Top();
  element.width = control.Width();
  element.height = control.Height();
  web_window::PlaceElement(element.id, element.left, element.top, element.width, element.height);
}

void WebWindowSystem::SyncNative(Element& element) {
  TControl& control = *element.control;
  SyncPlace(element);
  if (element.enabled != control.Enabled()) {
    element.enabled = control.Enabled();
    web_window::EnableElement(element.id, element.enabled);
  }
  if (element.kind == Element::Kind::Button) {
    const std::string& caption = static_cast<const TButton&>(control).Caption();
    if (element.source != caption) {
      element.source = caption;
      web_window::SetButtonCaption(element.id, caption);
    }
  } else if (element.kind == Element::Kind::Bar) {
    const auto& bar = static_cast<const TProgressBar&>(control);
    if (element.min != bar.Min() || element.max != bar.Max() ||
        element.position != bar.Position()) {
      element.min = bar.Min();
      element.max = bar.Max();
      element.position = bar.Position();
      web_window::SetBar(element.id, element.min, element.max, element.position);
    }
  } else if (element.kind == Element::Kind::Memo && control.Visible() && !element.textGiven) {
    // A memo's text (a whole firmware image) is handed to the page only once someone sees it.
    element.textGiven = true;
    web_window::SetMemoText(element.id, static_cast<TMemo&>(control).Lines()->Text());
  }
  if (element.visible != control.Visible()) {
    element.visible = control.Visible();
    web_window::ShowElement(element.id, element.visible);
  }
}

void WebWindowSystem::SyncPictures(const TForm& form, Window& window) {
  PicturesInDrawingOrder(form, window.drawn);
  for (Element& element : window.elements) {
    if (element.kind != Element::Kind::Picture) {
      continue;
    }
    const auto& image = static_cast<const TImage&>(*element.control);
    const auto place = std::find(window.drawn.begin(), window.drawn.end(), &image);
    const bool visible = place != window.drawn.end();
    if (visible) {
      SyncPlace(element);
      const std::string source = SourceOf(image);
      if (element.source != source) {
        element.source = source;
        web_window::SetPictureSource(element.id, source);
      }
      const int level = 1 + static_cast<int>(place - window.drawn.begin());
      if (element.level != level) {
        element.level = level;
        web_window::StackElement(element.id, level);
      }
    }
    if (element.visible != visible) {
      element.visible = visible;
      web_window::ShowElement(element.id, visible);
    }
  }
}

void WebWindowSystem::Speak(const TForm& form, Window& window, bool announce) {
  const SpokenScreen* now = window.spoken.Changed(form);
  if (now != nullptr) {
    web_window::SetFormWords(window.id, now->name, now->description,
                             announce && !now->name.empty());
  }
}

void WebWindowSystem::GuardClose() {
  const int guard = holds_device_ && holds_device_() ? 1 : 0;
  if (guard != guard_) {
    guard_ = guard;
    web_window::GuardPageClose(guard != 0);
  }
}

void WebWindowSystem::ShowForm(TForm& form) {
  CreateNativeWindow(form);
  Window& window = *FindWindow(form);
  for (Element& element : window.elements) {
    if (element.kind != Element::Kind::Picture) {
      SyncNative(element);
    }
  }
  SyncPictures(form, window);
  web_window::SetPageTitle(form.Caption());
  // The form's appearance is news enough: its words are given, not announced.
  Speak(form, window, false);
  if (!window.shown) {
    window.shown = true;
    web_window::ShowFormElement(window.id, true);
  }
  GuardClose();
}

void WebWindowSystem::HideForm(TForm& form) {
  if (Window* window = FindWindow(form); window != nullptr && window->shown) {
    window->shown = false;
    web_window::ShowFormElement(window->id, false);
  }
}

void WebWindowSystem::DestroyForm(TForm& form) {
  // Input queued for the form's elements finds nothing at the next pump, and is dropped there.
  if (const Window* window = FindWindow(form)) {
    web_window::RemoveForm(window->id);
    windows_.erase(&form);
  }
  // With no window left the program holds nothing a person could lose.
  if (windows_.empty() && guard_ != 0) {
    guard_ = 0;
    web_window::GuardPageClose(false);
  }
}

void WebWindowSystem::ControlChanged(TControl& control) {
  const TForm* form = control.ParentForm();
  Window* window = form == nullptr ? nullptr : FindWindow(*form);
  Element* element = window == nullptr ? nullptr : FindElement(*window, control);
  // A picture's change waits for the repaint moment; a native control holds its state at once.
  if (element != nullptr && element->kind != Element::Kind::Picture) {
    SyncNative(*element);
  }
}

void WebWindowSystem::FormChanged(TForm& form) {
  const Window* window = FindWindow(form);
  if (window != nullptr && (window->shown || windows_.size() == 1)) {
    web_window::SetPageTitle(form.Caption());
  }
}

void WebWindowSystem::Repaint(TForm& form) {
  Window* window = FindWindow(form);
  if (window == nullptr) {
    return;
  }
  for (Element& element : window->elements) {
    if (element.kind != Element::Kind::Picture) {
      SyncNative(element);
    }
  }
  SyncPictures(form, *window);
  Speak(form, *window, true);
  GuardClose();
}

void WebWindowSystem::PumpInput() {
  for (web_window::PageInput input = web_window::NextPageInput();
       input.kind != web_window::PageInput::Kind::None; input = web_window::NextPageInput()) {
    if (Application == nullptr) {
      continue;
    }
    switch (input.kind) {
      case web_window::PageInput::Kind::Click:
        for (auto& [form, window] : windows_) {
          for (Element& element : window.elements) {
            if (element.id == input.element && element.kind == Element::Kind::Button &&
                element.control->Visible() && element.control->Enabled()) {
              Application->PostClick(static_cast<TButton&>(*element.control));
            }
          }
        }
        break;
      case web_window::PageInput::Kind::Close:
        for (auto& [form, window] : windows_) {
          if (window.shown && (input.element == 0 || input.element == window.id)) {
            Application->Post(WindowHandle(window.id), win::WM_CLOSE, 0, 0);
          }
        }
        break;
      case web_window::PageInput::Kind::Rescale:
        // The pictures take the renderings for the new ratio now: an idle screen may see no
        // repaint moment for a long time.
        // Hidden ones too, so that showing one later waits for nothing.
        ratio_ = web_window::DevicePixelRatio();
        for (auto& [form, window] : windows_) {
          for (Element& element : window.elements) {
            if (element.kind != Element::Kind::Picture) {
              continue;
            }
            const std::string source = SourceOf(static_cast<const TImage&>(*element.control));
            if (element.source != source) {
              element.source = source;
              web_window::SetPictureSource(element.id, source);
            }
          }
        }
        break;
      case web_window::PageInput::Kind::None:
        break;
    }
  }
}

void WebWindowSystem::Idle(win::DWORD maxMs) {
  GuardClose();
  // Input the page queued while the program ran woke no wait: it is taken at once.
  if (web_window::HasPageInput()) {
    return;
  }
  win::CurrentSystem().WaitForEvents(maxMs);
}

void WebWindowSystem::ShowException(const std::string& message) {
  web_window::ShowPageMessage(message);
}

bool WebWindowSystem::SaveClientArea(TForm& /*form*/, const std::string& /*path*/) {
  return false;
}
