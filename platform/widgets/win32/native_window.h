// A form's top-level window in Win32 terms, behind neutral declarations: the window system's
// files see our win_api.h, native_window.cpp sees the SDK's headers, and the two never meet.
// The window procedure lives here; it paints the pictures, keeps the native child controls and
// reports the user's input through WindowEvents, never running a form's handler itself.
//
// Every place and size handed in is in the form's own pixels (96 DPI). The window draws them at
// the DPI of the monitor it is on, or below it where the window would not fit the monitor's work
// area at that DPI (ScaleThatFits): its client area, the child controls and the font are scaled by
// Dpi() / 96, and each picture is drawn from pixels made for a scale of its own (a rendering at
// 1x, 1.5x or 2x), so that a picture made for the monitor's DPI is copied pixel for pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/widgets/win32/native_pictures.h"

namespace win32_native {

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

// How a picture fills its place: from the top-left corner, centred, or stretched over it.
enum class Fit { TopLeft, Center, Stretch };

struct FormWindowLayout {
  int left = 0;  // the window's designed outer position on the screen (kept if it fits there)
  int top = 0;
  int clientWidth = 0;
  int clientHeight = 0;
  bool fixedSize = true;    // no sizing border
  bool dialogFrame = true;  // a dialog's frame
  bool systemMenu = true;   // the caption's system menu and close box
  bool minimizeBox = false;
  bool maximizeBox = false;
  std::uint32_t color = 0;  // 0x00BBGGRR, drawn under every picture
  std::string caption;
  std::string fontName;
  int fontHeight = 0;  // in pixels; negative: the character height, as LOGFONT has it
};

// What the window procedure hands on. Each call only queues a message for later.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  // The close box (or Alt+F4, or the system menu's Close).
  virtual void CloseRequested() = 0;
  // A native button was clicked; id is the one it was added with.
  virtual void ButtonClicked(int id) = 0;
  // The window moved to a monitor of another DPI (or the monitor's DPI changed): it has taken its
  // new size and scaled its controls and font already; the pictures are to be given again, made
  // for the new DPI. Called inside the window procedure, before anything is drawn at that DPI.
  virtual void DpiChanged(int dpi) = 0;
  // A WM_DEVICECHANGE arrived: its event code, and the record lParam pointed at (null and 0 when
  // the message carried none). The record lives only during the call.
  virtual void DeviceChanged(std::uintptr_t event, const void* record, std::size_t size) = 0;
};

class NativeFormWindow {
 public:
  // Makes the window, not yet shown. Handle() is null when the system refused.
  NativeFormWindow(const FormWindowLayout& layout, WindowEvents& events);
  ~NativeFormWindow();
  NativeFormWindow(const NativeFormWindow&) = delete;
  NativeFormWindow& operator=(const NativeFormWindow&) = delete;

  // The HWND.
  void* Handle() const;
  void SetCaption(const std::string& caption);
  void Show();
  void Hide();

  // The DPI the window is drawn at now: 96 draws the form's pixels one to one.
  int Dpi() const;

  // Pictures are drawn in the order of their ids, over the form's colour and under every child
  // control. A picture without pixels (none given, or a null one) draws nothing. pixelsDpi says
  // what the pixels were made for: 96 for the form's own picture, 192 for a rendering at twice
  // its size. The pixels are made into a bitmap here, once; drawing never converts them again.
  void SetPicture(int id, const Pixels* pixels, int pixelsDpi = 96);
  void PlacePicture(int id, Rect place, bool visible, Fit fit);

  // Native child controls; ids are also their control IDs (WM_COMMAND). Each starts hidden.
  void AddButton(int id, const std::string& caption);
  void AddProgressBar(int id);
  void AddEdit(int id, bool horizontalScrollBar, bool verticalScrollBar);
  void PlaceChild(int id, Rect place, bool visible, bool enabled);
  void SetChildText(int id, const std::string& text);
  void SetProgress(int id, int min, int max, int position);

  // Paints whatever is invalid now, the child controls included (RedrawWindow with
  // RDW_UPDATENOW), instead of waiting for the message loop, and has it reach the screen at once.
  void UpdateNow();
  // The client area as a person sees it, in the monitor's pixels (1280x960 for a 640x480 form at
  // 192 DPI): the pictures with the visible child controls drawn over them. False when it could
  // not be drawn.
  bool CaptureClientArea(Pixels& out);

  // The window's state as its window procedure sees it (native_window.cpp only).
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Waits at most maxMs (0xFFFFFFFF: no limit) for any message or input to arrive for the thread.
void WaitForInput(std::uint32_t maxMs);
// Dispatches every message waiting for the thread to its window procedure.
void DispatchWaitingMessages();
// The standard error box, owned by owner (an HWND, or null).
void ShowErrorBox(void* owner, const std::string& title, const std::string& text);

}  // namespace win32_native
