// A form: the one top-level window, built from a window-description resource that names its
// controls, their kinds, design values and event handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/widgets/classes.h"
#include "platform/widgets/controls.h"
#include "platform/win/win_api.h"

struct TMessage {
  win::UINT Msg = 0;
  win::WPARAM WParam = 0;
  win::LPARAM LParam = 0;
  win::LRESULT Result = 0;
};

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

// The event handlers a form class offers to its description, by name.
struct THandlerTable {
  std::map<std::string, TNotifyEvent> notify;
  std::map<std::string, TCloseEvent> close;
};

class TForm : public TComponent {
 public:
  // Builds the form and every control from the named window-description resource, binding the
  // handlers the description names from handlers. A description that cannot be read, names an
  // unknown kind, value or handler throws Exception.
  TForm(TComponent* AOwner, const std::string& descriptionResource, const THandlerTable& handlers);
  ~TForm() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  bool DoubleBuffered() const { return double_buffered_; }
  void SetDoubleBuffered(bool on) { double_buffered_ = on; }

  // The class name the description gives the form (e.g. "TForm1").
  const std::string& ClassName() const { return class_name_; }

  // The system window; asking for it creates it (before the form is shown).
  win::HWND Handle();
  bool HandleAllocated() const { return handle_ != nullptr; }

  int Left() const { return left_; }
  int Top() const { return top_; }
  int ClientWidth() const { return client_width_; }
  int ClientHeight() const { return client_height_; }
  TFormBorderStyle BorderStyle() const { return border_style_; }
  bool HasSystemMenu() const { return system_menu_; }
  bool HasMinimize() const { return minimize_; }
  bool HasMaximize() const { return maximize_; }
  std::uint32_t Color() const { return color_; }  // 0x00BBGGRR, as Windows colours are
  const std::string& FontName() const { return font_name_; }
  int FontHeight() const { return font_height_; }

  TCloseEvent OnClose;

  // Routes one message to this form. The default handles closing (WM_CLOSE), clicks
  // (WM_COMMAND with the button as lParam) and leaves Result 0 for everything else.
  virtual void Dispatch(TMessage& Message);

  // Asks the form to close: runs OnClose with caHide; unless the handler answers caNone, the
  // form closes, and the application ends when it is its main form.
  void Close();
  // Repaints the window at once: a moment at which a person sees the form's current state.
  void Update();

  // Shows the window (the application shows its main form when the loop starts).
  void Show();
  // Shown and not closed since.
  bool Showing() const { return showing_; }

  // Every control of the form in creation order (which is also the stacking order).
  const std::vector<TControl*>& Controls() const { return controls_; }

 protected:
  void ComponentRemoved(TComponent* component) override;

 private:
  friend class FormDescriptionReader;
  std::string class_name_;
  std::string caption_;
  bool showing_ = false;
  bool double_buffered_ = false;
  win::HWND handle_ = nullptr;
  int left_ = 0, top_ = 0, client_width_ = 0, client_height_ = 0;
  TFormBorderStyle border_style_ = TFormBorderStyle::bsSizeable;
  bool system_menu_ = true, minimize_ = true, maximize_ = true;
  std::uint32_t color_ = 0;
  std::string font_name_;
  int font_height_ = 0;
  std::vector<TControl*> controls_;
};

// The live form whose system window is hwnd, or nullptr.
TForm* FindFormByHandle(win::HWND hwnd);
// Every live form that has a system window, in the order their windows were made.
std::vector<TForm*> FormsWithWindows();
