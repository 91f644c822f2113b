// The Win32 side of a form's window: window class and procedure, the double-buffered composition
// of the pictures, the native child controls, and the thread's message pump.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif

// clang-format off
#include "platform/win/native/windows_headers.h"
#include <commctrl.h>
#include <dbt.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/widgets/win32/native_window.h"
#include "platform/widgets/window_placement.h"

// Named by the SDK only for targets from Windows 7 on; sent to per-monitor aware windows.
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace win32_native {

namespace {

constexpr char kWindowClass[] = "UpdaterFormWindow";
// The program's icon resource (the .rc of each Windows program gives it this number).
constexpr int kIconResource = 1;
// The largest device-change record taken over; real ones are a few hundred bytes at most.
constexpr std::size_t kMaxDeviceRecord = 64 * 1024;

// The form's pixels are 96 to the inch.
constexpr int kFormDpi = 96;

RECT ToRect(const Rect& r) {
  return RECT{r.left, r.top, r.left + r.width, r.top + r.height};
}

// Casts a looked-up entry point to its type (through the one function type GCC lets any other be
// cast from without a warning).
template <class Function>
Function EntryPoint(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The per-monitor DPI calls, looked up at run time: Windows before 10 (1607) lacks them, and the
// program still starts there, drawn at the system's DPI.
struct DpiCalls {
  UINT(WINAPI* getDpiForWindow)(HWND) = nullptr;
  BOOL(WINAPI* adjustWindowRectExForDpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;
};

const DpiCalls& Dpi() {
  static const DpiCalls calls = [] {
    DpiCalls found;
    if (HMODULE user = GetModuleHandleA("user32.dll")) {
      found.getDpiForWindow = EntryPoint<decltype(found.getDpiForWindow)>(user, "GetDpiForWindow");
      found.adjustWindowRectExForDpi =
          EntryPoint<decltype(found.adjustWindowRectExForDpi)>(user, "AdjustWindowRectExForDpi");
    }
    return found;
  }();
  return calls;
}

// The DPI of the monitor the window is on; the system's where a window has none of its own.
int WindowDpi(HWND hwnd) {
  UINT dpi = 0;
  if (Dpi().getDpiForWindow != nullptr) {
    dpi = Dpi().getDpiForWindow(hwnd);
  }
  if (dpi == 0) {
    if (HDC screen = GetDC(nullptr)) {
      dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY));
      ReleaseDC(nullptr, screen);
    }
  }
  return dpi == 0 ? kFormDpi : static_cast<int>(dpi);
}

// The outer size of a window with this client size, its frame measured at dpi.
SIZE OuterSize(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi) {
  RECT outer{0, 0, clientWidth, clientHeight};
  if (Dpi().adjustWindowRectExForDpi != nullptr) {
    Dpi().adjustWindowRectExForDpi(&outer, style, FALSE, exStyle, static_cast<UINT>(dpi));
  } else {
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
  }
  return SIZE{outer.right - outer.left, outer.bottom - outer.top};
}

// The work area (the monitor without its taskbar) and the whole area of the monitor under a point,
// the primary one where none is.
struct MonitorAreas {
  ScreenArea work;
  ScreenArea whole;
};

ScreenArea AreaOf(const RECT& r) {
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

bool MonitorUnder(POINT point, MonitorAreas& areas) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(MonitorFromPoint(point, MONITOR_DEFAULTTOPRIMARY), &info)) {
    return false;
  }
  areas = {AreaOf(info.rcWork), AreaOf(info.rcMonitor)};
  return true;
}

// The designed corner of a window with this outer size, moved onto the work area of the monitor
// it opens on when the window would not fit there. Windows itself leaves a window wherever it is
// asked to open, even under the taskbar or off the screen.
POINT PlaceOnMonitor(POINT corner, int width, int height, const MonitorAreas& areas) {
  const ScreenPoint placed = PlaceWindowInWorkArea({corner.x, corner.y}, width, height, areas.work);
  return POINT{placed.x, placed.y};
}

// Bitmaps are kept as DIB sections in the picture's own premultiplied pixels, ready for
// AlphaBlend.
HBITMAP MakeBitmap(const Pixels& pixels) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = pixels.width;
  info.bmiHeader.biHeight = -pixels.height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr && bits != nullptr) {
    std::memcpy(bits, pixels.bgra.data(), pixels.bgra.size() * sizeof(std::uint32_t));
    GdiFlush();
  }
  return bitmap;
}

// Whether a device-change event code carries a record in lParam.
bool CarriesRecord(WPARAM event) {
  switch (event) {
    case DBT_DEVICEARRIVAL:
    case DBT_DEVICEQUERYREMOVE:
    case DBT_DEVICEQUERYREMOVEFAILED:
    case DBT_DEVICEREMOVEPENDING:
    case DBT_DEVICEREMOVECOMPLETE:
    case DBT_DEVICETYPESPECIFIC:
    case DBT_CUSTOMEVENT:
    case DBT_USERDEFINED:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct NativeFormWindow::Impl {
  struct Picture {
    HBITMAP bitmap = nullptr;
    int width = 0;  // the bitmap's pixels
    int height = 0;
    int pixelsDpi = kFormDpi;  // the DPI the bitmap was made for
    Rect place;
    bool visible = false;
    Fit fit = Fit::TopLeft;
  };
  struct Child {
    HWND hwnd = nullptr;
    Rect place;
    bool visible = false;
    bool enabled = true;
    std::string text;
    int min = 0, max = 100, position = 0;
    bool progress = false;
  };

  WindowEvents& events;
  FormWindowLayout layout;
  HWND hwnd = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  int dpi = kFormDpi;         // what the window's client area is drawn at
  int monitorDpi = kFormDpi;  // its monitor's, which its frame is drawn at; dpi when it fits there
  HFONT font = nullptr;
  HBRUSH background = nullptr;
  std::map<int, Picture> pictures;  // by id: creation order, the drawing order
  std::map<int, Child> children;
  // The back buffer the composition is drawn in before it reaches the screen in one piece.
  HDC bufferDc = nullptr;
  HBITMAP buffer = nullptr;
  HGDIOBJ bufferOld = nullptr;
  // Something of ours changed on the window since it was last painted at once: a repaint moment
  // that changed nothing (most of an update's thousands) then asks nothing of the system. What the
  // system itself invalidates (a window uncovered) is painted when the loop next dispatches.
  bool changedSincePaint = true;

  Impl(WindowEvents& e, const FormWindowLayout& s) : events(e), layout(s) {}

  // A length or coordinate of the form, in the monitor's pixels.
  int Scaled(int formPixels) const { return MulDiv(formPixels, dpi, kFormDpi); }
  // A place of the form on the monitor; its edges are scaled, so that places that meet still meet.
  Rect Scaled(const Rect& r) const {
    const int left = Scaled(r.left), top = Scaled(r.top);
    return {left, top, Scaled(r.left + r.width) - left, Scaled(r.top + r.height) - top};
  }
  int ClientWidth() const { return Scaled(layout.clientWidth); }
  int ClientHeight() const { return Scaled(layout.clientHeight); }

  // The form's font at the window's DPI, or null when the form names none.
  HFONT MakeFont() const {
    if (layout.fontName.empty()) {
      return nullptr;
    }
    return CreateFontA(Scaled(layout.fontHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, layout.fontName.c_str());
  }

  void PlaceChildWindow(const Child& child) const {
    const Rect place = Scaled(child.place);
    SetWindowPos(child.hwnd, nullptr, place.left, place.top, place.width, place.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void DropBuffer() {
    if (bufferDc != nullptr) {
      SelectObject(bufferDc, bufferOld);
      DeleteDC(bufferDc);
      bufferDc = nullptr;
    }
    if (buffer != nullptr) {
      DeleteObject(buffer);
      buffer = nullptr;
    }
  }

  // The window at another DPI: the outer rectangle the system suggests for it, the child controls
  // and the font scaled anew, the pictures given again for that DPI, and all of it drawn afresh.
  // The system scales the window's rectangle by the monitors' ratio, and so is the client area
  // (a window drawn below its monitor's scale, to fit, keeps its share of the new one's).
  void ChangeDpi(int newMonitorDpi, const RECT& suggested) {
    dpi = MulDiv(newMonitorDpi, dpi, monitorDpi);
    monitorDpi = newMonitorDpi;
    DropBuffer();
    HFONT oldFont = font;
    font = MakeFont();
    SetWindowPos(hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    for (auto& [id, child] : children) {
      if (child.hwnd == nullptr) {
        continue;
      }
      if (font != nullptr) {
        SendMessageA(child.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      }
      PlaceChildWindow(child);
    }
    if (oldFont != nullptr) {
      DeleteObject(oldFont);
    }
    events.DpiChanged(dpi);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    changedSincePaint = true;
  }

  ~Impl() {
    for (auto& [id, picture] : pictures) {
      if (picture.bitmap != nullptr) {
        DeleteObject(picture.bitmap);
      }
    }
    if (hwnd != nullptr) {
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      DestroyWindow(hwnd);  // its children go with it
    }
    DropBuffer();
    if (font != nullptr) {
      DeleteObject(font);
    }
    if (background != nullptr) {
      DeleteObject(background);
    }
  }

  void Invalidate(const Rect& place) {
    changedSincePaint = true;
    if (hwnd != nullptr) {
      RECT r = ToRect(Scaled(place));
      InvalidateRect(hwnd, &r, FALSE);
    }
  }

  // Draws the form's colour and every visible picture, in order, into dc (client coordinates).
  void Compose(HDC dc, const RECT& area) {
    FillRect(dc, &area, background);
    HDC pictureDc = CreateCompatibleDC(dc);
    if (pictureDc == nullptr) {
      return;
    }
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    for (const auto& [id, picture] : pictures) {
      if (!picture.visible || picture.bitmap == nullptr) {
        continue;
      }
      const Rect scaled = Scaled(picture.place);
      RECT place = ToRect(scaled);
      RECT overlap;
      if (!IntersectRect(&overlap, &place, &area)) {
        continue;
      }
      // Pixels made for the window's DPI are copied one to one; others are scaled to it.
      int x = place.left, y = place.top;
      int w = MulDiv(picture.width, dpi, picture.pixelsDpi);
      int h = MulDiv(picture.height, dpi, picture.pixelsDpi);
      if (picture.fit == Fit::Stretch) {
        w = scaled.width;
        h = scaled.height;
      } else if (picture.fit == Fit::Center) {
        x += (scaled.width - w) / 2;
        y += (scaled.height - h) / 2;
      }
      HGDIOBJ old = SelectObject(pictureDc, picture.bitmap);
      // A picture shows only within its control's place.
      const int saved = SaveDC(dc);
      IntersectClipRect(dc, place.left, place.top, place.right, place.bottom);
      AlphaBlend(dc, x, y, w, h, pictureDc, 0, 0, picture.width, picture.height, blend);
      RestoreDC(dc, saved);
      SelectObject(pictureDc, old);
    }
    DeleteDC(pictureDc);
  }

  bool EnsureBuffer(HDC reference) {
    if (bufferDc != nullptr) {
      return true;
    }
    bufferDc = CreateCompatibleDC(reference);
    buffer = CreateCompatibleBitmap(reference, ClientWidth(), ClientHeight());
    if (bufferDc == nullptr || buffer == nullptr) {
      if (bufferDc != nullptr) {
        DeleteDC(bufferDc);
        bufferDc = nullptr;
      }
      if (buffer != nullptr) {
        DeleteObject(buffer);
        buffer = nullptr;
      }
      return false;
    }
    bufferOld = SelectObject(bufferDc, buffer);
    return true;
  }

  // Paints area of the client into target: composed in the back buffer, then copied at once, so
  // that a change of pictures never shows half drawn.
  void PaintInto(HDC target, const RECT& area) {
    if (EnsureBuffer(target)) {
      Compose(bufferDc, area);
      BitBlt(target, area.left, area.top, area.right - area.left, area.bottom - area.top, bufferDc,
             area.left, area.top, SRCCOPY);
    } else {
      Compose(target, area);
    }
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
      case WM_CLOSE:
        // The form decides when its own message is handled; the window stays until then.
        events.CloseRequested();
        return 0;
      case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
          events.ButtonClicked(LOWORD(wParam));
          return 0;
        }
        break;
      case WM_DEVICECHANGE: {
        const void* record = nullptr;
        std::size_t size = 0;
        if (CarriesRecord(wParam) && lParam != 0) {
          const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
          size = std::clamp<std::size_t>(header->dbch_size, sizeof(DEV_BROADCAST_HDR),
                                         kMaxDeviceRecord);
          record = header;
        }
        events.DeviceChanged(wParam, record, size);
        return TRUE;
      }
      case WM_ERASEBKGND:
        // Every pixel is painted in WM_PAINT; erasing first would only flicker.
        return 1;
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc != nullptr) {
          PaintInto(dc, ps.rcPaint);
        }
        EndPaint(hwnd, &ps);
        return 0;
      }
      case WM_PRINTCLIENT: {
        // Themed child controls ask for the parent's picture behind them this way.
        RECT all{0, 0, ClientWidth(), ClientHeight()};
        PaintInto(reinterpret_cast<HDC>(wParam), all);
        return 0;
      }
      case WM_DPICHANGED:
        // Moved to a monitor of another DPI: the suggested rectangle keeps the window where the
        // person put it, at the new size. Both DPIs in wParam are the same for a window.
        if (lParam != 0) {
          ChangeDpi(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        }
        return 0;
      default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
};

namespace {

LRESULT CALLBACK FormWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    auto* impl = static_cast<NativeFormWindow::Impl*>(create->lpCreateParams);
    impl->hwnd = hwnd;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl));
  }
  auto* impl = reinterpret_cast<NativeFormWindow::Impl*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (impl == nullptr) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
  return impl->Handle(msg, wParam, lParam);
}

bool RegisterWindowClass() {
  static const bool registered = [] {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                  ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = FormWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hIcon = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(kIconResource), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXICON),
                                             GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    wc.hIconSm = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(kIconResource),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    wc.lpszClassName = kWindowClass;
    return RegisterClassExA(&wc) != 0;
  }();
  return registered;
}

}  // namespace

NativeFormWindow::NativeFormWindow(const FormWindowLayout& layout, WindowEvents& events)
    : impl_(std::make_unique<Impl>(events, layout)) {
  const std::uint32_t color = layout.color;
  impl_->background =
      CreateSolidBrush(RGB(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
  if (!RegisterWindowClass()) {
    return;
  }
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
  DWORD exStyle = WS_EX_APPWINDOW;
  if (layout.systemMenu) {
    style |= WS_SYSMENU;
    // A dialog frame never offers minimise or maximise, whatever the form asks.
    if (!layout.dialogFrame && layout.minimizeBox) {
      style |= WS_MINIMIZEBOX;
    }
    if (!layout.dialogFrame && layout.maximizeBox) {
      style |= WS_MAXIMIZEBOX;
    }
  }
  if (!layout.fixedSize) {
    style |= WS_THICKFRAME;
  }
  if (layout.dialogFrame) {
    exStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
  }
  impl_->style = style;
  impl_->exStyle = exStyle;
  const POINT designed{layout.left, layout.top};
  MonitorAreas areas;
  const bool monitorKnown = MonitorUnder(designed, areas);
  SIZE outer = OuterSize(layout.clientWidth, layout.clientHeight, style, exStyle, kFormDpi);
  POINT place = monitorKnown ? PlaceOnMonitor(designed, outer.cx, outer.cy, areas) : designed;
  CreateWindowExA(exStyle, kWindowClass, layout.caption.c_str(), style, place.x, place.y, outer.cx,
                  outer.cy, nullptr, nullptr, GetModuleHandleA(nullptr), impl_.get());
  if (impl_->hwnd == nullptr) {
    return;
  }
  // The window takes the DPI of the monitor it opened on; made at the form's size, it is sized
  // and placed again for that DPI before it is ever shown. Its designed corner is scaled as the
  // monitor's pixels are, where Windows put the program when it knew nothing of DPI (at 200 %,
  // twice as far from the monitor's corner), so that it opens where it always opened.
  const int monitorDpi = WindowDpi(impl_->hwnd);
  if (monitorDpi != kFormDpi && monitorKnown) {
    // The caption and borders are the system's, drawn at the monitor's DPI whatever the client
    // area is drawn at. A window too large for the work area at the monitor's scale is drawn at
    // the largest that fits, rather than with its bottom (the Update button) off the screen.
    const double scale = ScaleThatFits(
        monitorDpi / static_cast<double>(kFormDpi),
        [&](double s) {
          const SIZE size = OuterSize(static_cast<int>(std::lround(layout.clientWidth * s)),
                                      static_cast<int>(std::lround(layout.clientHeight * s)), style,
                                      exStyle, monitorDpi);
          return FrameSize{size.cx, size.cy};
        },
        areas.work);
    impl_->dpi = static_cast<int>(std::lround(scale * kFormDpi));
    impl_->monitorDpi = monitorDpi;
    outer = OuterSize(impl_->ClientWidth(), impl_->ClientHeight(), style, exStyle, monitorDpi);
    const ScreenPoint corner = ScaledDesignedCorner(
        {designed.x, designed.y}, monitorDpi / static_cast<double>(kFormDpi), areas.whole);
    place = PlaceOnMonitor(POINT{corner.x, corner.y}, outer.cx, outer.cy, areas);
    SetWindowPos(impl_->hwnd, nullptr, place.x, place.y, outer.cx, outer.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    impl_->dpi = monitorDpi;
    impl_->monitorDpi = monitorDpi;
  }
  impl_->font = impl_->MakeFont();
}

NativeFormWindow::~NativeFormWindow() = default;

void* NativeFormWindow::Handle() const {
  return impl_->hwnd;
}

void NativeFormWindow::SetCaption(const std::string& caption) {
  if (impl_->hwnd != nullptr) {
    SetWindowTextA(impl_->hwnd, caption.c_str());
  }
}

void NativeFormWindow::Show() {
  impl_->changedSincePaint = true;
  if (impl_->hwnd != nullptr) {
    ShowWindow(impl_->hwnd, SW_SHOWNORMAL);
    SetForegroundWindow(impl_->hwnd);
  }
}

void NativeFormWindow::Hide() {
  if (impl_->hwnd != nullptr) {
    ShowWindow(impl_->hwnd, SW_HIDE);
  }
}

int NativeFormWindow::Dpi() const {
  return impl_->dpi;
}

void NativeFormWindow::SetPicture(int id, const Pixels* pixels, int pixelsDpi) {
  Impl::Picture& picture = impl_->pictures[id];
  if (picture.bitmap != nullptr) {
    DeleteObject(picture.bitmap);
    picture.bitmap = nullptr;
  }
  picture.width = picture.height = 0;
  if (pixels != nullptr && pixels->width > 0 && pixels->height > 0) {
    picture.bitmap = MakeBitmap(*pixels);
    picture.width = pixels->width;
    picture.height = pixels->height;
  }
  picture.pixelsDpi = pixelsDpi > 0 ? pixelsDpi : kFormDpi;
  if (picture.visible) {
    impl_->Invalidate(picture.place);
  }
}

void NativeFormWindow::PlacePicture(int id, Rect place, bool visible, Fit fit) {
  Impl::Picture& picture = impl_->pictures[id];
  if (picture.place == place && picture.visible == visible && picture.fit == fit) {
    return;
  }
  if (picture.visible) {
    impl_->Invalidate(picture.place);
  }
  picture.place = place;
  picture.visible = visible;
  picture.fit = fit;
  if (picture.visible) {
    impl_->Invalidate(picture.place);
  }
}

namespace {

HWND MakeChild(NativeFormWindow::Impl& impl, int id, const char* windowClass, DWORD style,
               DWORD exStyle, const char* text) {
  if (impl.hwnd == nullptr) {
    return nullptr;
  }
  HWND child = CreateWindowExA(exStyle, windowClass, text, WS_CHILD | WS_CLIPSIBLINGS | style, 0, 0,
                               0, 0, impl.hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               GetModuleHandleA(nullptr), nullptr);
  if (child != nullptr && impl.font != nullptr) {
    SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(impl.font), FALSE);
  }
  return child;
}

}  // namespace

void NativeFormWindow::AddButton(int id, const std::string& caption) {
  Impl::Child& child = impl_->children[id];
  child.hwnd = MakeChild(*impl_, id, "BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0, caption.c_str());
  child.text = caption;
  impl_->changedSincePaint = true;
}

void NativeFormWindow::AddProgressBar(int id) {
  Impl::Child& child = impl_->children[id];
  child.hwnd = MakeChild(*impl_, id, PROGRESS_CLASSA, 0, 0, "");
  child.progress = true;
  impl_->changedSincePaint = true;
  if (child.hwnd != nullptr) {
    SendMessageA(child.hwnd, PBM_SETRANGE32, child.min, child.max);
    SendMessageA(child.hwnd, PBM_SETPOS, child.position, 0);
  }
}

void NativeFormWindow::AddEdit(int id, bool horizontalScrollBar, bool verticalScrollBar) {
  DWORD style = WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
  if (horizontalScrollBar) {
    style |= WS_HSCROLL;
  } else {
    style |= ES_AUTOHSCROLL;
  }
  if (verticalScrollBar) {
    style |= WS_VSCROLL;
  }
  Impl::Child& child = impl_->children[id];
  child.hwnd = MakeChild(*impl_, id, "EDIT", style, WS_EX_CLIENTEDGE, "");
  impl_->changedSincePaint = true;
}

void NativeFormWindow::PlaceChild(int id, Rect place, bool visible, bool enabled) {
  auto found = impl_->children.find(id);
  if (found == impl_->children.end() || found->second.hwnd == nullptr) {
    return;
  }
  Impl::Child& child = found->second;
  if (!(child.place == place)) {
    child.place = place;
    impl_->PlaceChildWindow(child);
    impl_->changedSincePaint = true;
  }
  if (child.enabled != enabled) {
    child.enabled = enabled;
    EnableWindow(child.hwnd, enabled ? TRUE : FALSE);
    impl_->changedSincePaint = true;
  }
  if (child.visible != visible) {
    child.visible = visible;
    ShowWindow(child.hwnd, visible ? SW_SHOWNA : SW_HIDE);
    impl_->changedSincePaint = true;
  }
}

void NativeFormWindow::SetChildText(int id, const std::string& text) {
  auto found = impl_->children.find(id);
  if (found == impl_->children.end() || found->second.hwnd == nullptr ||
      found->second.text == text) {
    return;
  }
  found->second.text = text;
  impl_->changedSincePaint = true;
  // Multi-line edit controls break lines only at CR LF.
  std::string native;
  native.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      native += '\r';
    }
    native += text[i];
  }
  SetWindowTextA(found->second.hwnd, native.c_str());
}

void NativeFormWindow::SetProgress(int id, int min, int max, int position) {
  auto found = impl_->children.find(id);
  if (found == impl_->children.end() || found->second.hwnd == nullptr) {
    return;
  }
  Impl::Child& child = found->second;
  if (child.min != min || child.max != max) {
    impl_->changedSincePaint = true;
    child.min = min;
    child.max = max;
    SendMessageA(child.hwnd, PBM_SETRANGE32, static_cast<WPARAM>(min), static_cast<LPARAM>(max));
  }
  if (child.position != position) {
    impl_->changedSincePaint = true;
    child.position = position;
    SendMessageA(child.hwnd, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  }
}

void NativeFormWindow::UpdateNow() {
  if (impl_->hwnd != nullptr && impl_->changedSincePaint) {
    impl_->changedSincePaint = false;
    RedrawWindow(impl_->hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    // What was just painted must reach the screen now, even when the thread goes on to block (the
    // result screen is held by a plain sleep). A display that composes window surfaces lazily
    // copies them when the thread next waits for input; a zero-length wait that watches for no
    // input does that and returns at once, taking no message off the queue and handling none.
    MsgWaitForMultipleObjectsEx(0, nullptr, 0, 0, 0);
  }
}

bool NativeFormWindow::CaptureClientArea(Pixels& out) {
  const int width = impl_->ClientWidth();
  const int height = impl_->ClientHeight();
  if (impl_->hwnd == nullptr || width <= 0 || height <= 0) {
    return false;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) {
    return false;
  }
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, width, height};
  impl_->Compose(dc, all);
  // The child controls draw themselves over the pictures, as on screen. Each prints into a DC of
  // its own size first: controls clip their drawing to their client rectangle in device
  // coordinates, so a DC whose origin was moved to the control's place would clip it all away.
  for (const auto& [id, child] : impl_->children) {
    const Rect place = impl_->Scaled(child.place);
    if (!child.visible || child.hwnd == nullptr || place.width <= 0 || place.height <= 0) {
      continue;
    }
    HDC childDc = CreateCompatibleDC(dc);
    HBITMAP childBitmap = CreateCompatibleBitmap(dc, place.width, place.height);
    if (childDc != nullptr && childBitmap != nullptr) {
      HGDIOBJ childOld = SelectObject(childDc, childBitmap);
      // What lies behind the control, for the parts it leaves to its parent (themed corners).
      BitBlt(childDc, 0, 0, place.width, place.height, dc, place.left, place.top, SRCCOPY);
      SendMessageA(child.hwnd, WM_PRINT, reinterpret_cast<WPARAM>(childDc),
                   PRF_CLIENT | PRF_NONCLIENT | PRF_ERASEBKGND | PRF_CHILDREN);
      BitBlt(dc, place.left, place.top, place.width, place.height, childDc, 0, 0, SRCCOPY);
      SelectObject(childDc, childOld);
    }
    if (childBitmap != nullptr) {
      DeleteObject(childBitmap);
    }
    if (childDc != nullptr) {
      DeleteDC(childDc);
    }
  }
  GdiFlush();
  Pixels pixels;
  pixels.width = width;
  pixels.height = height;
  pixels.bgra.assign(static_cast<const std::uint32_t*>(bits),
                     static_cast<const std::uint32_t*>(bits) + std::size_t(width) * height);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
  out = std::move(pixels);
  return true;
}

void WaitForInput(std::uint32_t maxMs) {
  // MWMO_INPUTAVAILABLE: input that arrived before the wait and is only peeked at still wakes it.
  MsgWaitForMultipleObjectsEx(0, nullptr, maxMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

void DispatchWaitingMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void ShowErrorBox(void* owner, const std::string& title, const std::string& text) {
  MessageBoxA(static_cast<HWND>(owner), text.c_str(), title.c_str(),
              MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

}  // namespace win32_native
