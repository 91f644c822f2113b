// The Win32 window system: each form is a top-level window of its own size and border, its
// pictures composited with their alpha in creation order in one double-buffered paint, its
// buttons, progress bar and text boxes native child windows above them. The window procedure only
// posts: clicks, the close box and WM_DEVICECHANGE become messages in the application's queue,
// handled when the thread pumps.
//
// What it provides of the window-system contract (docs/window-system.md):
//   pictures and scales  yes: the visible pictures drawn with their alpha in creation order, each a
//                        bitmap made once from the rendering for the window's DPI (RenderingFor)
//   accessibility        yes: the client object's annotated name and description (SpokenScreenOf),
//                        NAMECHANGE and DESCRIPTIONCHANGE WinEvents, SYSTEM_ALERT at a repaint
//                        moment that changed them
//   placement            yes: PlaceWindowInWorkArea on the monitor under the designed corner,
//                        before the window shows
//   DPI                  yes: per monitor (v2); client area, controls and font scaled, pictures
//                        made again on WM_DPICHANGED
//   repaint moments      yes: Repaint paints everything invalid at once (RDW_UPDATENOW), the
//                        child controls included
//   client area to PNG   yes (SaveClientArea)
//   error box            the standard error box
//   rules it cannot keep accessible-text under Wine 8.0, whose accessibility proxy reads the
//                        caption instead of the annotation (tests/wine/
//                        win32_window_system_rules_test.cpp)
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/widgets/window_system.h"

class Win32WindowSystem : public WindowSystem {
 public:
  // IdleTime::Real waits for the thread's messages, at most until the world's next event (the
  // native system, or the emulated machine on a real clock).
  explicit Win32WindowSystem(IdleTime idleTime = IdleTime::Real);
  ~Win32WindowSystem() override;
  Win32WindowSystem(const Win32WindowSystem&) = delete;
  Win32WindowSystem& operator=(const Win32WindowSystem&) = delete;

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

  // Saves the form's client area as a person sees it (pictures and visible controls) as a PNG
  // file; false when the form has no window or the file could not be written.
  bool SaveClientArea(TForm& form, const std::string& path) override;
  // How many pictures have been decoded and made into bitmaps since this window system was made:
  // each form's pictures when its window is built, and again after a move to another DPI.
  std::size_t PicturesPrepared() const;
  // The control ID of the native child window that shows control (its WM_COMMAND identifier),
  // 0 when it has none (a picture, or a form without a window).
  int ChildId(const TControl& control) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
