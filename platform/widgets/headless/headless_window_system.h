// The headless window system: a model of the window and nothing more, for the tests and for
// running without a display. It hands out fake window handles, records what was shown and which
// exceptions were reported, and lets a driver queue the user's clicks and close-box presses.
//
// What it provides of the window-system contract (docs/window-system.md):
//   pictures and scales  the model only: which pictures show and in which order they lie (the
//                        widget layer's composition order), no pixels
//   accessibility        no: nothing speaks (the rules accessible-text and announced-change are
//                        passed over)
//   placement            the designed place, never moved: there is no screen
//   DPI                  96 only
//   repaint moments      yes: counted, and what the window was told is what shows at the moment
//   client area to PNG   no: SaveClientArea answers false
//   error box            recorded (Exceptions) and written to standard error
//   rules it cannot keep accessible-text, announced-change
//                        (tests/widgets/headless_window_system_rules_test.cpp)
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/widgets/window_system.h"

class TButton;
class TImage;

// What a headless window shows of a form: the model as it stood at the form's last show or
// repaint moment, kept as a window system with pixels would have drawn it.
struct HeadlessScreen {
  struct Native {
    bool visible = false;
    bool enabled = false;
    int left = 0, top = 0, width = 0, height = 0;
    std::string caption;  // a button's
    int position = 0;     // a progress bar's
  };
  // The visible pictures, lowest first (the widget layer's composition order).
  std::vector<const TImage*> pictures;
  // Each button, progress bar and memo.
  std::map<const TControl*, Native> natives;
  // The whole form is to be drawn at the next repaint moment (it has not been drawn yet).
  bool stale = true;
  // A picture changed since the last drawing: the pictures' order is to be taken again.
  bool picturesStale = false;
  // The other controls that changed since the last drawing.
  std::vector<const TControl*> changed;
};

class HeadlessWindowSystem : public WindowSystem {
 public:
  win::HWND CreateNativeWindow(TForm& form) override;
  void ShowForm(TForm& form) override;
  void HideForm(TForm& form) override;
  void DestroyForm(TForm& form) override;
  void ControlChanged(TControl& control) override;
  void FormChanged(TForm& form) override;
  void Repaint(TForm& form) override;
  // Moves the queued clicks and close-box presses into the application's queue, in order.
  void PumpInput() override;
  // Lets the world run (a virtual clock jumps) for at most maxMs.
  void Idle(win::DWORD maxMs) override;
  // Records the message and prints it to stderr: there is no message box to show.
  void ShowException(const std::string& message) override;
  // There are no pixels to save: always false.
  bool SaveClientArea(TForm& form, const std::string& path) override;

  // --- the user's input, delivered at the next PumpInput ---
  void QueueClick(TButton& button);
  void QueueClose(TForm& form);

  // --- what happened ---
  const std::vector<std::string>& Exceptions() const { return exceptions_; }
  // Forms shown and not hidden or destroyed since, in the order they were shown.
  const std::vector<TForm*>& ShownForms() const { return shown_; }
  int WindowsCreated() const { return windows_created_; }
  int ControlChanges() const { return control_changes_; }
  int FormChanges() const { return form_changes_; }
  int Repaints() const { return repaints_; }
  // What the form's window shows, or nullptr before the form was first shown.
  const HeadlessScreen* ScreenOf(const TForm& form) const;

 private:
  struct Input {
    TButton* button;  // a click, or
    TForm* form;      // a press of the close box
  };
  std::vector<Input> input_;
  std::vector<std::string> exceptions_;
  std::vector<TForm*> shown_;
  std::map<const TForm*, HeadlessScreen> screens_;
  int windows_created_ = 0;
  int control_changes_ = 0;
  int form_changes_ = 0;
  int repaints_ = 0;
};
