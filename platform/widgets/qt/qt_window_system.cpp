#include "platform/widgets/qt/qt_window_system.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QIcon>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/widgets/application.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/form_composition.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/picture_scales.h"
#include "platform/widgets/qt/qt_block_bar_style.h"
#include "platform/widgets/resources.h"
#include "platform/widgets/spoken_screen_tracker.h"
#include "platform/widgets/window_placement.h"
#include "platform/win/win_system.h"

namespace {

// QApplication keeps a reference to argc and the argv array for its whole life.
int qtArgc = 1;
std::string qtProgramName;
char* qtArgv[] = {nullptr, nullptr};

// Set by RequireDisplay: the program's name for its message, and its status when Qt cannot open
// the display it was given.
struct DisplayRequirement {
  std::string program;
  int status = 1;
};
std::optional<DisplayRequirement> displayRequired;
// While the QApplication is being made: a fatal message then is Qt failing to open its platform.
bool startingQt = false;

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

bool DisplayNamed() {
  // A user's explicit choice of platform counts as one.
  return std::getenv("QT_QPA_PLATFORM") != nullptr || Named("DISPLAY") || Named("WAYLAND_DISPLAY");
}

void ChooseOffscreenWithoutDisplay() {
  // Without any display Qt would abort at start.
  if (!displayRequired && !DisplayNamed()) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
}

void SilenceOffscreenNoise(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
  // The offscreen platform complains about window hints it cannot honour, and a session without
  // a runtime directory (a container, a build machine) about that; neither does any harm.
  if (message.contains(QStringLiteral("does not support propagateSizeHints")) ||
      message.contains(QStringLiteral("XDG_RUNTIME_DIR not set"))) {
    return;
  }
  (void)context;
  if (type == QtFatalMsg && startingQt && displayRequired) {
    // Qt's own words blame the installation ("Reinstalling the application may fix this
    // problem"); what failed is the display, which its warning before this one named.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::fprintf(stderr, "%s: cannot open the display (DISPLAY=%s, WAYLAND_DISPLAY=%s)\n",
                 displayRequired->program.c_str(), display != nullptr ? display : "",
                 wayland != nullptr ? wayland : "");
    std::fflush(stderr);
    // Nothing is open yet that an orderly exit would have to close; Qt's half-made application
    // must not be destroyed.
    std::_Exit(displayRequired->status);
  }
  const QByteArray text = message.toLocal8Bit();
  std::fprintf(stderr, "%s\n", text.constData());
  if (type == QtFatalMsg) {
    std::abort();
  }
}

QColor ColorOf(std::uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

}  // namespace

// The top-level window of a form. It draws the form's colour and its visible pictures in creation
// order; the native controls are its children and therefore lie above every picture.
class QtFormWindow : public QWidget {
 public:
  QtFormWindow(TForm& form, QtWindowSystem::Impl& owner);

  TForm& form() { return form_; }
  void AllowClose() { closing_allowed_ = true; }
  // Window pixels to the form's pixel: 1, unless the window would not fit the work area of its
  // screen at the screen's scale, and is drawn smaller (ScaleThatFits).
  double Zoom() const { return zoom_; }
  // A place of the form in the window's pixels; its edges are scaled, so places that meet still
  // meet.
  QRect Scaled(const QRect& place) const;
  // The scale that fits the screen under the designed corner and the place there, for the frame
  // as the platform knows it now: before the window shows (its frame then unknown) and again once
  // it shows, and once more when the window manager first reports a frame it added later.
  void FitOnScreen();
  // Fits again when the window manager reports the window's frame, if it has not yet.
  void AwaitFrame() { awaiting_frame_ = FrameExtra().isNull(); }
  // Gives the window the words its visible pictures show as its accessible name and description;
  // a change of screen while the window shows is announced.
  void Speak();
  // A picture was shown, hidden or changed: the words are looked up again at the next Speak.
  void PicturesChanged() {
    pictures_changed_ = true;
    composition_checked_ = false;
  }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Which pictures show, and in which pixels: the composed window changes with it alone.
  struct Composition {
    std::vector<const std::uint8_t*> pictures;
    QSize size;
    double ratio = 0;
    double zoom = 0;
    bool operator==(const Composition&) const = default;
  };
  Composition CompositionNow();
  void Compose(const Composition& now);
  void SetZoom(double zoom);
  // What the frame adds to the client area's width and height (none while the platform knows of
  // no frame).
  QSize FrameExtra() const;
  void FrameReported();

  TForm& form_;
  QtWindowSystem::Impl& owner_;
  bool closing_allowed_ = false;
  SpokenScreenTracker spoken_;
  // Whether a picture was shown, hidden or changed since the words were last looked at.
  bool spoken_once_ = false;
  bool pictures_changed_ = true;
  // The pictures that show now, in drawing order (kept to spare an allocation at each paint).
  std::vector<const TImage*> showing_;
  // The form's colour with its visible pictures laid over it, kept while the same pictures show:
  // the progress bar moves on with every packet and each of its steps repaints what lies under
  // it, which is then one copy from here rather than every picture blended anew.
  QImage composed_;
  Composition composition_;
  // Whether composition_ was compared with the pictures since one last changed: the bar's steps
  // repaint the window under it without any picture changing.
  bool composition_checked_ = false;
  double zoom_ = 1.0;
  // Shown before the window manager framed it: fitted again once it reports the frame.
  bool awaiting_frame_ = false;
};

struct QtWindowSystem::Impl {
  IdleTime idleTime = IdleTime::Real;
  std::unique_ptr<QApplication> ownApplication;
  // The look of the progress bar: plain filled blocks, as the window's designers drew it. It is
  // repainted at every step of an update, so it costs a copy of its groove and a few fills a
  // step rather than the gradients and rounded edges of the application's style (a hundred times
  // more work a paint).
  std::unique_ptr<QtBlockBarStyle> barStyle;
  std::map<const TForm*, QtFormWindow*> windows;
  // The native widget of each button, bar and memo, what kind it is and what it was last told,
  // so that a repaint moment (thousands in an update) compares a few fields instead of asking Qt.
  struct Native {
    enum class Kind { Button, Bar, Memo };
    TControl* control = nullptr;
    QWidget* widget = nullptr;
    QWidget* window = nullptr;
    Kind kind = Kind::Button;
    std::string caption;
    bool captioned = false;
  };
  std::map<const TControl*, Native> widgets;
  struct Picture {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    double ratio = 0;
    QImage image;
  };
  std::map<const TImage*, Picture> pictures;
  // How many pictures were decoded so far: all of them when a window is built or moves to a
  // screen of another pixel ratio, none while it runs.
  int pictureDecodes = 0;
  // When a pump last gathered the platform's input.
  std::optional<std::chrono::steady_clock::time_point> inputGathered;
  // The event loop an idle wait runs in; input that becomes a message ends the wait early.
  QEventLoop* waitLoop = nullptr;
  bool inputQueued = false;
  // Notices asked for before the main form showed.
  std::vector<QString> pendingNotices;

  void InputQueued() {
    inputQueued = true;
    if (waitLoop != nullptr) {
      waitLoop->quit();
    }
  }

  // The picture as drawn on a screen with this device pixel ratio: the rendering of its source
  // made for that ratio where there is one (its device pixel ratio set, so that it covers the
  // picture's place in the window's pixels), else the picture's own pixels.
  const QImage& PictureOf(const TImage& image, double ratio) {
    Picture& picture = pictures[&image];
    const auto& bytes = image.PictureData();
    if (picture.data != bytes.data() || picture.size != bytes.size() || picture.ratio != ratio) {
      picture.data = bytes.data();
      picture.size = bytes.size();
      picture.ratio = ratio;
      const PictureRendering rendering = RenderingFor(image.PictureName(), ratio);
      auto source = rendering.scale == 1.0 ? std::span<const std::uint8_t>(bytes)
                                           : EmbeddedResource(rendering.resource);
      picture.image = QImage::fromData(source.data(), static_cast<int>(source.size()), "PNG")
                          .convertToFormat(QImage::Format_ARGB32_Premultiplied);
      ++pictureDecodes;
      picture.image.setDevicePixelRatio(rendering.scale);
    }
    return picture.image;
  }

  // Decodes every picture of the form for the window's pixel ratio now, so that no picture is
  // decoded while the window runs: the updating animation's frames, the banners and the results
  // show the moment they are made visible, without a stall in the middle of an exchange.
  void PreparePictures(const TForm& form, double ratio) {
    for (TControl* control : form.Controls()) {
      if (auto* image = dynamic_cast<TImage*>(control)) {
        PictureOf(*image, ratio);
      }
    }
  }

  void Sync(Native& native) {
    TControl& control = *native.control;
    QWidget& widget = *native.widget;
    const QRect place =
        static_cast<const QtFormWindow*>(native.window)
            ->Scaled(QRect(control.Left(), control.Top(), control.Width(), control.Height()));
    if (widget.geometry() != place) {
      widget.setGeometry(place);
    }
    if (widget.isEnabledTo(widget.parentWidget()) != control.Enabled()) {
      widget.setEnabled(control.Enabled());
    }
    switch (native.kind) {
      case Native::Kind::Button: {
        const std::string& caption = static_cast<TButton&>(control).Caption();
        if (!native.captioned || native.caption != caption) {
          static_cast<QPushButton&>(widget).setText(QString::fromStdString(caption));
          native.caption = caption;
          native.captioned = true;
        }
        break;
      }
      case Native::Kind::Bar: {
        const auto& bar = static_cast<TProgressBar&>(control);
        auto& progress = static_cast<QProgressBar&>(widget);
        if (progress.minimum() != bar.Min() || progress.maximum() != bar.Max()) {
          progress.setRange(bar.Min(), bar.Max());
        }
        if (progress.value() != bar.Position()) {
          // The bar repaints itself when the step shows: in its plain style, once a block more
          // of it is filled, not at every packet.
          progress.setValue(std::clamp(bar.Position(), bar.Min(), bar.Max()));
        }
        break;
      }
      case Native::Kind::Memo:
        // The memo's text (a whole firmware image) is only worth laying out once someone sees
        // it.
        if (control.Visible()) {
          auto& edit = static_cast<QPlainTextEdit&>(widget);
          const QString text = QString::fromStdString(static_cast<TMemo&>(control).Lines()->Text());
          if (edit.toPlainText() != text) {
            edit.setPlainText(text);
          }
        }
        break;
    }
    if (widget.isVisibleTo(widget.parentWidget()) != control.Visible()) {
      widget.setVisible(control.Visible());
    }
  }

  // Brings every native control of a window in line with its model.
  void SyncWindow(const QWidget* window) {
    for (auto& [control, native] : widgets) {
      if (native.window == window) {
        Sync(native);
      }
    }
  }

  QtFormWindow* WindowOf(const TForm* form) const {
    auto found = windows.find(form);
    return found == windows.end() ? nullptr : found->second;
  }
};

namespace {

// A dialog border is fixed in size and offers no minimise or maximise button, whatever the icons
// say; the close box comes with the system menu.
Qt::WindowFlags FlagsOf(const TForm& form) {
  const bool dialog = form.BorderStyle() == TFormBorderStyle::bsDialog;
  Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  flags |= dialog ? Qt::WindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
                  : Qt::WindowFlags(Qt::Window);
  if (form.HasSystemMenu()) {
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (!dialog && form.HasMinimize()) {
      flags |= Qt::WindowMinimizeButtonHint;
    }
    if (!dialog && form.HasMaximize()) {
      flags |= Qt::WindowMaximizeButtonHint;
    }
  }
  return flags;
}

// The screen a form opens on: the one under its designed corner, else the primary one. Qt's
// places are in the screen's scaled pixels, so the designed corner lies as far from the corner of
// a screen of scale 2 as Windows put a program that knew nothing of scales.
QScreen* ScreenOf(const TForm& form) {
  QScreen* screen = QGuiApplication::screenAt(QPoint(form.Left(), form.Top()));
  return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

// The form's designed place, moved onto the work area of the screen it opens on when a frame of
// this size would not fit there.
QPoint PlaceOnScreen(const TForm& form, QSize frame) {
  const QPoint designed(form.Left(), form.Top());
  QScreen* screen = ScreenOf(form);
  if (screen == nullptr) {
    return designed;
  }
  const QRect work = screen->availableGeometry();
  const ScreenPoint placed =
      PlaceWindowInWorkArea({designed.x(), designed.y()}, frame.width(), frame.height(),
                            {work.x(), work.y(), work.width(), work.height()});
  return {placed.x, placed.y};
}

bool FixedSize(const TForm& form) {
  return form.BorderStyle() != TFormBorderStyle::bsSizeable &&
         form.BorderStyle() != TFormBorderStyle::bsSizeToolWin;
}

}  // namespace

QtFormWindow::QtFormWindow(TForm& form, QtWindowSystem::Impl& owner)
    : QWidget(nullptr, FlagsOf(form)), form_(form), owner_(owner) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (FixedSize(form)) {
    setFixedSize(form.ClientWidth(), form.ClientHeight());
  } else {
    resize(form.ClientWidth(), form.ClientHeight());
  }
  move(form.Left(), form.Top());
  setWindowTitle(QString::fromStdString(form.Caption()));
  QFont font(QString::fromStdString(form.FontName()));
  if (form.FontHeight() != 0) {
    font.setPixelSize(std::abs(form.FontHeight()));
  }
  setFont(font);
  auto icon = EmbeddedResource("updater.png");
  if (!icon.empty()) {
    QPixmap pixmap;
    if (pixmap.loadFromData(icon.data(), static_cast<uint>(icon.size()), "PNG")) {
      setWindowIcon(QIcon(pixmap));
    }
  }
}

QtFormWindow::Composition QtFormWindow::CompositionNow() {
  Composition now;
  now.size = size();
  now.ratio = devicePixelRatioF();
  now.zoom = zoom_;
  PicturesInDrawingOrder(form_, showing_);
  for (const TImage* image : showing_) {
    now.pictures.push_back(owner_.PictureOf(*image, now.ratio * now.zoom).constBits());
  }
  return now;
}

void QtFormWindow::Compose(const Composition& now) {
  // The same pixels are drawn over again while the window keeps its size: a fresh picture each
  // time would cost the system a page fault for every 4 KB of it, more than the drawing itself.
  const QSize pixels = (QSizeF(now.size) * now.ratio).toSize();
  if (composed_.size() != pixels || composed_.devicePixelRatio() != now.ratio) {
    composed_ = QImage(pixels, QImage::Format_RGB32);
    composed_.setDevicePixelRatio(now.ratio);
  }
  composition_ = now;
  QPainter painter(&composed_);
  painter.fillRect(rect(), ColorOf(form_.Color()));
  // The pictures are placed in the form's pixels; a window drawn smaller than its screen's scale
  // draws them smaller, from the rendering that suits the pixels they land on.
  if (now.zoom != 1.0) {
    painter.scale(now.zoom, now.zoom);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
  }
  PicturesInDrawingOrder(form_, showing_);
  for (const TImage* image : showing_) {
    const QImage& picture = owner_.PictureOf(*image, now.ratio * now.zoom);
    if (picture.isNull()) {
      continue;
    }
    const QRect place(image->Left(), image->Top(), image->Width(), image->Height());
    painter.save();
    painter.setClipRect(place);
    if (image->Stretch) {
      painter.drawImage(place, picture);
    } else if (image->Center) {
      const QSize size = picture.deviceIndependentSize().toSize();
      const QPoint origin(place.left() + (place.width() - size.width()) / 2,
                          place.top() + (place.height() - size.height()) / 2);
      painter.drawImage(origin, picture);
    } else {
      painter.drawImage(place.topLeft(), picture);
    }
    painter.restore();
  }
}

void QtFormWindow::paintEvent(QPaintEvent* event) {
  const double ratio = devicePixelRatioF();
  if (composed_.isNull() || !composition_checked_ || composition_.size != size() ||
      composition_.ratio != ratio || composition_.zoom != zoom_) {
    Composition now = CompositionNow();
    if (composed_.isNull() || !(now == composition_)) {
      Compose(now);
    }
    composition_checked_ = true;
  }
  QPainter painter(this);
  const QRect area = event->rect();
  painter.drawImage(area, composed_,
                    QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
}

void QtFormWindow::Speak() {
  // The words follow the visible pictures alone, and most repaint moments (a step of the bar, a
  // line of the image read) change none of them: the words are only looked up again when they do.
  if (spoken_once_ && !pictures_changed_) {
    return;
  }
  pictures_changed_ = false;
  spoken_once_ = true;
  const SpokenScreen* now = spoken_.Changed(form_);
  if (now == nullptr) {
    return;
  }
  // Each setter tells the accessibility bridge of its change.
  setAccessibleName(QString::fromStdString(now->name));
  setAccessibleDescription(QString::fromStdString(now->description));
  if (isVisible() && !now->name.empty()) {
    // A reader speaks an alert at once, whatever has the focus: the new screen, and above all a
    // result, is heard when it appears.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
  }
}

void QtFormWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A dialog window keeps its one size: a window manager that maximises or minimises it anyway
  // (a keyboard shortcut, a platform without decorations) is undone.
  static constexpr Qt::WindowStates kRefused =
      Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen;
  if (event->type() == QEvent::WindowStateChange && FixedSize(form_) &&
      (windowState() & kRefused) != 0) {
    QTimer::singleShot(0, this, [this] { setWindowState(windowState() & ~kRefused); });
  }
}

QRect QtFormWindow::Scaled(const QRect& place) const {
  if (zoom_ == 1.0) {
    return place;
  }
  const auto scaled = [this](int formPixels) {
    return static_cast<int>(std::lround(formPixels * zoom_));
  };
  const int left = scaled(place.left()), top = scaled(place.top());
  return {left, top, scaled(place.left() + place.width()) - left,
          scaled(place.top() + place.height()) - top};
}

QSize QtFormWindow::FrameExtra() const {
  return frameGeometry().size() - geometry().size();
}

void QtFormWindow::SetZoom(double zoom) {
  if (zoom == zoom_) {
    return;
  }
  zoom_ = zoom;
  const QSize client = Scaled(QRect(0, 0, form_.ClientWidth(), form_.ClientHeight())).size();
  if (FixedSize(form_)) {
    setFixedSize(client);
  } else {
    resize(client);
  }
  if (form_.FontHeight() != 0) {
    QFont scaledFont = font();
    scaledFont.setPixelSize(
        std::max(1, static_cast<int>(std::lround(std::abs(form_.FontHeight()) * zoom_))));
    setFont(scaledFont);
  }
  owner_.SyncWindow(this);
  owner_.PreparePictures(form_, devicePixelRatioF() * zoom_);
  composition_checked_ = false;
  update();
}

void QtFormWindow::FitOnScreen() {
  QScreen* screen = ScreenOf(form_);
  if (screen == nullptr) {
    return;
  }
  const QRect work = screen->availableGeometry();
  const QSize extra = FrameExtra();
  const double screenScale = screen->devicePixelRatio();
  // The frame is the window manager's, in the screen's pixels whatever the client area is drawn at.
  const double scale = ScaleThatFits(
      screenScale,
      [&](double s) {
        const double zoom = s / screenScale;
        return FrameSize{
            static_cast<int>(std::lround(form_.ClientWidth() * zoom)) + extra.width(),
            static_cast<int>(std::lround(form_.ClientHeight() * zoom)) + extra.height()};
      },
      {work.x(), work.y(), work.width(), work.height()});
  SetZoom(scale / screenScale);
  const QPoint placed = PlaceOnScreen(form_, frameGeometry().size());
  if (!isVisible()) {
    move(placed);
  } else if (frameGeometry().topLeft() != placed && windowHandle() != nullptr) {
    windowHandle()->setFramePosition(placed);
  }
}

void QtFormWindow::FrameReported() {
  // A window manager frames a window after it is mapped, and tells its frame only then: the fit
  // made without it would leave the caption's height below the work area.
  if (awaiting_frame_ && isVisible() && !FrameExtra().isNull()) {
    awaiting_frame_ = false;
    FitOnScreen();
  }
}

void QtFormWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  FrameReported();
}

void QtFormWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FrameReported();
}

void QtFormWindow::closeEvent(QCloseEvent* event) {
  if (closing_allowed_) {
    event->accept();
    return;
  }
  // The close box asks; the form decides when its message is handled (it may refuse).
  event->ignore();
  if (Application != nullptr) {
    Application->Post(form_.Handle(), win::WM_CLOSE, 0, 0);
    owner_.InputQueued();
  }
}

QtWindowSystem::QtWindowSystem(IdleTime idleTime) : impl_(std::make_unique<Impl>()) {
  impl_->idleTime = idleTime;
  if (QCoreApplication::instance() == nullptr) {
    ChooseOffscreenWithoutDisplay();
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    qtProgramName = error ? std::string("updater") : exe.string();
    qtArgv[0] = qtProgramName.data();
    qtArgc = 1;
    qInstallMessageHandler(SilenceOffscreenNoise);
    startingQt = true;
    impl_->ownApplication = std::make_unique<QApplication>(qtArgc, qtArgv);
    startingQt = false;
  }
  // Closing happens through the form's own message, never behind the application's back.
  QApplication::setQuitOnLastWindowClosed(false);
}

QtWindowSystem::~QtWindowSystem() {
  for (auto& [form, window] : impl_->windows) {
    window->AllowClose();
    delete window;
  }
  impl_->windows.clear();
  impl_->widgets.clear();
}

win::HWND QtWindowSystem::CreateNativeWindow(TForm& form) {
  if (QtFormWindow* existing = impl_->WindowOf(&form)) {
    return existing;
  }
  auto* window = new QtFormWindow(form, *impl_);
  impl_->windows[&form] = window;
  for (TControl* control : form.Controls()) {
    QWidget* widget = nullptr;
    Impl::Native::Kind kind = Impl::Native::Kind::Button;
    if (auto* button = dynamic_cast<TButton*>(control)) {
      auto* push = new QPushButton(window);
      push->setAutoDefault(false);
      // A click becomes a message like any other: its handler runs when the thread pumps.
      QObject::connect(push, &QPushButton::clicked, push, [this, button] {
        if (Application != nullptr) {
          Application->PostClick(*button);
          impl_->InputQueued();
        }
      });
      widget = push;
    } else if (dynamic_cast<TProgressBar*>(control) != nullptr) {
      kind = Impl::Native::Kind::Bar;
      auto* bar = new QProgressBar(window);
      bar->setTextVisible(false);
      if (!impl_->barStyle) {
        impl_->barStyle = std::make_unique<QtBlockBarStyle>();
      }
      bar->setStyle(impl_->barStyle.get());
      widget = bar;
    } else if (dynamic_cast<TMemo*>(control) != nullptr) {
      kind = Impl::Native::Kind::Memo;
      auto* edit = new QPlainTextEdit(window);
      edit->setReadOnly(false);
      edit->setLineWrapMode(QPlainTextEdit::NoWrap);
      widget = edit;
    }
    if (widget != nullptr) {
      widget->setVisible(false);
      Impl::Native& native = impl_->widgets[control];
      native = Impl::Native{control, widget, window, kind, {}, false};
      impl_->Sync(native);
    }
  }
  impl_->PreparePictures(form, window->devicePixelRatioF() * window->Zoom());
  return window;
}

void QtWindowSystem::ShowForm(TForm& form) {
  form.Handle();
  if (QtFormWindow* window = impl_->WindowOf(&form)) {
    impl_->SyncWindow(window);
    // The whole frame must fit the screen, not only the client area. Some platforms give the
    // window its frame only when it shows, and a window manager only once it has framed the
    // mapped window: the window is fitted before it shows, again once it shows, and once more
    // when the window manager reports the frame it added.
    window->FitOnScreen();
    window->Speak();
    window->show();
    // The screen it opened on may have another pixel ratio than the one it was built for.
    impl_->PreparePictures(form, window->devicePixelRatioF() * window->Zoom());
    window->FitOnScreen();
    window->AwaitFrame();
    if (Application != nullptr && Application->MainForm() == &form) {
      std::vector<QString> notices;
      notices.swap(impl_->pendingNotices);
      for (const QString& notice : notices) {
        ShowNotice(notice.toStdString());
      }
    }
  }
}

void QtWindowSystem::HideForm(TForm& form) {
  if (QtFormWindow* window = impl_->WindowOf(&form)) {
    window->AllowClose();
    window->hide();
  }
}

void QtWindowSystem::DestroyForm(TForm& form) {
  QtFormWindow* window = impl_->WindowOf(&form);
  if (window == nullptr) {
    return;
  }
  // The form's controls may be gone already: forget whatever belongs to its window.
  for (auto it = impl_->widgets.begin(); it != impl_->widgets.end();) {
    it = it->second.window == window ? impl_->widgets.erase(it) : std::next(it);
  }
  impl_->pictures.clear();
  impl_->windows.erase(&form);
  window->AllowClose();
  delete window;
}

void QtWindowSystem::ControlChanged(TControl& control) {
  if (auto found = impl_->widgets.find(&control); found != impl_->widgets.end()) {
    impl_->Sync(found->second);
    return;
  }
  // A picture changed: the window paints anew at its next repaint moment, and its words may
  // have changed with it.
  if (TForm* form = control.ParentForm()) {
    if (QtFormWindow* window = impl_->WindowOf(form)) {
      window->update(
          window->Scaled(QRect(control.Left(), control.Top(), control.Width(), control.Height())));
      window->PicturesChanged();
    }
  }
}

void QtWindowSystem::FormChanged(TForm& form) {
  if (QtFormWindow* window = impl_->WindowOf(&form)) {
    window->setWindowTitle(QString::fromStdString(form.Caption()));
  }
}

void QtWindowSystem::Repaint(TForm& form) {
  QtFormWindow* window = impl_->WindowOf(&form);
  if (window == nullptr) {
    return;
  }
  impl_->SyncWindow(window);
  // A message has been handled whole: what shows now is a screen, not a step towards one.
  window->Speak();
  if (window->isVisible()) {
    // Paints what changed since the last paint now, as UpdateWindow does: the pictures that
    // changed asked for an update of their place, the native controls for their own.
    QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
  }
}

void QtWindowSystem::PumpInput() {
  // Qt's own posted events (a deferred paint, a queued call) are delivered at every pump. The
  // platform's input is gathered at most once a millisecond, far quicker than anyone clicks:
  // gathering it polls every event source of the loop, and the image read pumps once a line,
  // thousands of times in a few milliseconds, while the controller waits for the next packet.
  const auto now = std::chrono::steady_clock::now();
  if (impl_->inputGathered && now - *impl_->inputGathered < std::chrono::milliseconds(1)) {
    QCoreApplication::sendPostedEvents();
    return;
  }
  impl_->inputGathered = now;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtWindowSystem::Idle(win::DWORD maxMs) {
  win::System& world = win::CurrentSystem();
  const win::DWORD wait = std::min(maxMs, world.NextEventIn());
  impl_->inputQueued = false;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  if (impl_->idleTime == IdleTime::World) {
    // The world's clock only moves when the world is asked to wait.
    world.WaitForEvents(impl_->inputQueued ? 0 : wait);
    return;
  }
  if (!impl_->inputQueued && wait > 0) {
    QEventLoop loop;
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    if (wait != win::INFINITE) {
      QObject::connect(&wake, &QTimer::timeout, &loop, &QEventLoop::quit);
      wake.start(static_cast<int>(std::min<win::DWORD>(wait, 0x7FFFFFFF)));
    }
    // A device plugged in or pulled out wakes the wait; only while it lasts, so the world
    // delivers its news where an idle Windows loop would, never inside a nested message pump.
    std::optional<QSocketNotifier> news;
    if (const int descriptor = world.EventDescriptor(); descriptor >= 0) {
      news.emplace(descriptor, QSocketNotifier::Read);
      QObject::connect(&*news, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    }
    impl_->waitLoop = &loop;
    loop.exec();
    impl_->waitLoop = nullptr;
  }
  world.WaitForEvents(0);
}

void QtWindowSystem::ShowException(const std::string& message) {
  QString title = QCoreApplication::applicationName();
  QWidget* parent = nullptr;
  if (Application != nullptr && Application->MainForm() != nullptr) {
    TForm* main = Application->MainForm();
    parent = impl_->WindowOf(main);
    if (!main->Caption().empty()) {
      title = QString::fromStdString(main->Caption());
    }
  }
  if (Offscreen()) {
    // Nobody could dismiss a modal box on an invisible screen.
    std::fprintf(stderr, "%s: %s\n", title.toLocal8Bit().constData(), message.c_str());
    return;
  }
  QMessageBox::critical(parent, title, QString::fromStdString(message));
}

void QtWindowSystem::ShowNotice(const std::string& message) {
  TForm* main = Application != nullptr ? Application->MainForm() : nullptr;
  QtFormWindow* window = main != nullptr ? impl_->WindowOf(main) : nullptr;
  if (window == nullptr || !window->isVisible()) {
    impl_->pendingNotices.push_back(QString::fromStdString(message));
    return;
  }
  const QString title = main->Caption().empty() ? QCoreApplication::applicationName()
                                                : QString::fromStdString(main->Caption());
  // Not exec(): a nested loop would run the system's handlers from inside the call that asked.
  auto* box = new QMessageBox(QMessageBox::Warning, title, QString::fromStdString(message),
                              QMessageBox::Ok, window);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // The command in it is meant to be copied into a terminal.
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->open();
}

QImage QtWindowSystem::GrabClientArea(TForm& form) {
  QtFormWindow* window = impl_->WindowOf(&form);
  if (window == nullptr) {
    return {};
  }
  impl_->SyncWindow(window);
  return window->grab().toImage();
}

bool QtWindowSystem::SaveClientArea(TForm& form, const std::string& path) {
  QImage image = GrabClientArea(form);
  return !image.isNull() && image.save(QString::fromStdString(path), "PNG");
}

QWidget* QtWindowSystem::WindowOf(const TForm& form) const {
  return impl_->WindowOf(&form);
}

QWidget* QtWindowSystem::WidgetOf(const TControl& control) const {
  auto found = impl_->widgets.find(&control);
  return found == impl_->widgets.end() ? nullptr : found->second.widget;
}

int QtWindowSystem::PictureDecodes() const {
  return impl_->pictureDecodes;
}

bool QtWindowSystem::RequireDisplay(const std::string& program, int noDisplayStatus) {
  if (!DisplayNamed()) {
    return false;
  }
  displayRequired = DisplayRequirement{program, noDisplayStatus};
  return true;
}

bool QtWindowSystem::Offscreen() {
  return QGuiApplication::platformName() == QStringLiteral("offscreen");
}
