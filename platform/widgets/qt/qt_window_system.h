// The Qt 6 window system: the form as a fixed-size top-level window with only a close box, its
// pictures composited in one paint, native buttons and progress bar above them. The user's input
// only ever becomes messages in the application's queue; handlers run when the thread pumps.
//
// What it provides of the window-system contract (docs/window-system.md):
//   pictures and scales  yes: the visible pictures composed in creation order into one image, kept
//                        while the same pictures show; each the rendering for the screen's device
//                        pixel ratio (RenderingFor), decoded when the window is built
//   accessibility        yes: the window's accessible name and description (SpokenScreenOf), a
//                        QAccessible::Alert when they change while the window shows
//   placement            yes: PlaceWindowInWorkArea on the screen under the designed corner,
//                        fitted again once shown and once more when the window manager reports
//                        the frame it added
//   DPI                  yes: fractional device pixel ratios; pictures prepared again when the
//                        window shows on a screen of another ratio; a window too large for the
//                        work area at the screen's scale drawn at the largest that fits
//                        (ScaleThatFits)
//   repaint moments      yes: Repaint paints the changed pictures' places at once (UpdateRequest);
//                        native controls repaint themselves
//   client area to PNG   yes (SaveClientArea, GrabClientArea)
//   error box            a modal box; standard error on the offscreen platform
//   rules it cannot keep none (tests/qt/qt_window_system_rules_test.cpp)
#pragma once

#include <memory>
#include <string>

#include <QImage>

#include "platform/widgets/window_system.h"

class QWidget;

class QtWindowSystem : public WindowSystem {
 public:
  // Makes the QApplication when there is none yet. With neither DISPLAY nor WAYLAND_DISPLAY set,
  // and no QT_QPA_PLATFORM chosen by the user, Qt's offscreen platform is used (unless the program
  // requires a display).
  explicit QtWindowSystem(IdleTime idleTime = IdleTime::Real);

  // For a program that is nothing without a window seen, called before the window system is
  // made: false when no display is named (DISPLAY, WAYLAND_DISPLAY) and the user chose no
  // platform (QT_QPA_PLATFORM), where the offscreen platform would otherwise run it unseen.
  // Otherwise true, and a display that Qt then cannot open ends the process with noDisplayStatus
  // and a line on standard error naming program, instead of Qt's abort.
  static bool RequireDisplay(const std::string& program, int noDisplayStatus);
  ~QtWindowSystem() override;
  QtWindowSystem(const QtWindowSystem&) = delete;
  QtWindowSystem& operator=(const QtWindowSystem&) = delete;

  win::HWND CreateNativeWindow(TForm& form) override;
  void ShowForm(TForm& form) override;
  void HideForm(TForm& form) override;
  void DestroyForm(TForm& form) override;
  void ControlChanged(TControl& control) override;
  void FormChanged(TForm& form) override;
  void Repaint(TForm& form) override;
  void PumpInput() override;
  void Idle(win::DWORD maxMs) override;
  void ShowException(const std::string& message) override;

  // Shows a warning in a message box over the main form, captioned as the form is, without
  // holding up the message loop: the window keeps running behind it until the user dismisses it.
  // Asked for before the main form shows, the box waits for it.
  void ShowNotice(const std::string& message);

  // The client area as a person sees it now (pictures, buttons, bar); a null image when the form
  // has no window.
  QImage GrabClientArea(TForm& form);
  // Saves GrabClientArea as a PNG file; false when it could not be written.
  bool SaveClientArea(TForm& form, const std::string& path) override;

  // The window of a form and the native widget of a control, or nullptr (for tests).
  QWidget* WindowOf(const TForm& form) const;
  QWidget* WidgetOf(const TControl& control) const;

  // How many pictures were decoded since the window system was made (for tests and profiles:
  // building a window decodes its pictures, running it decodes none).
  int PictureDecodes() const;

  // Whether the offscreen platform is in use (no display).
  static bool Offscreen();

 private:
  friend class QtFormWindow;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
