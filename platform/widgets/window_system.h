// The seam behind the widget layer: a window system shows forms and controls and brings the
// user's input in. Headless (a model only), Qt and Win32 implement it; the program installs one.
// docs/window-system.md states what each call promises and what a window system may leave out;
// tests/widgets/window_system_rules.cpp checks the same rules against each.
#pragma once

#include <string>

#include "platform/win/win_api.h"

class TForm;
class TControl;

class WindowSystem {
 public:
  // How a window system that waits in a platform's event loop lets time pass when the message
  // loop idles.
  enum class IdleTime {
    // The world's clock is real: wait in the platform's event loop (input wakes it early), then
    // let the world run what fell due meanwhile.
    Real,
    // The world's clock is virtual: handle the platform's waiting events, then let the world jump.
    World,
  };

  virtual ~WindowSystem() = default;
  // Creates the system window of a form (called the first time the form's Handle is asked for).
  virtual win::HWND CreateNativeWindow(TForm& form) = 0;
  // The form is to be shown (the message loop starts).
  virtual void ShowForm(TForm& form) = 0;
  // The form was closed: its window is no longer shown.
  virtual void HideForm(TForm& /*form*/) {}
  virtual void DestroyForm(TForm& /*form*/) {}
  // A property a person can see changed (visibility, enabled state, caption, position).
  virtual void ControlChanged(TControl& /*control*/) {}
  virtual void FormChanged(TForm& /*form*/) {}
  // A repaint moment: the window shows the form's current state now.
  virtual void Repaint(TForm& /*form*/) {}
  // Moves the user's pending input (clicks, close box) into the application's message queue.
  virtual void PumpInput() {}
  // Waits for input or a world event at most maxMs (then returns; the caller pumps).
  virtual void Idle(win::DWORD maxMs) = 0;
  // Shows an exception's message in the standard message box.
  virtual void ShowException(const std::string& message) = 0;
  // Saves the form's client area as a person sees it now (pictures, the visible controls above
  // them) as a PNG file at path; false when the form has no window, the window system has no
  // pixels, or the file could not be written.
  virtual bool SaveClientArea(TForm& form, const std::string& path) = 0;
};

// Installs the window system the widget layer uses; the caller keeps ownership (nullptr removes
// it).
void InstallWindowSystem(WindowSystem* windowSystem);
// The installed window system; using the widget layer's windows before one is installed is a
// programming error of the program's entry, and ends the process.
WindowSystem& CurrentWindowSystem();
// The installed window system, or nullptr: changes made before one is installed go unreported.
WindowSystem* InstalledWindowSystem();
