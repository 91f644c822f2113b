// The Qt window system under the offscreen platform: the window's frame, the pictures it
// composites, native controls that follow the model, and input that only ever becomes messages.
#include "platform/widgets/qt/qt_window_system.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>

#include "app/form1.h"
#include "app/visible_screen.h"
#include "platform/programs/updater_sim/updater_sim_screens.h"
#include "platform/widgets/application.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/resources.h"
#include "platform/widgets/window_system.h"
#include "sim/builtin_controller.h"
#include "sim/test_driver.h"

namespace {

// Tests never open a window on someone's screen. The offscreen screens (offscreen_screens.json):
// a 1366x768 laptop screen, the primary one at 0,0, and a 1920x1080 monitor left of and above it.
void UseOffscreenPlatform() {
  setenv("QT_QPA_PLATFORM", "offscreen:configfile=" UPDATER_QT_OFFSCREEN_SCREENS, 1);
}

std::vector<std::uint8_t> Png(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// A small window: an opaque red picture, a half-transparent blue one above it, an opaque green
// tile above both, a button over the tile and a progress bar.
const char* kTestForm =
    R"(form QtTest: TQtTestForm Left=100 Top=50 ClientWidth=320 ClientHeight=240 BorderStyle=bsDialog BorderIcons=biSystemMenu Color=clCream FontName="MS Sans Serif" FontHeight=-11
Back: TImage Left=0 Top=0 Width=200 Height=240 Picture=qt_test_red.png
Glass: TImage Left=10 Top=10 Width=100 Height=100 Picture=qt_test_glass.png
Tile: TImage Left=50 Top=50 Width=40 Height=40 Picture=qt_test_green.png
Go: TButton Left=60 Top=60 Width=75 Height=25 Caption="Go" OnClick=GoClick
Hidden: TButton Left=220 Top=10 Width=75 Height=25 Caption="hidden" Visible=false OnClick=GoClick
Bar: TProgressBar Left=10 Top=200 Width=200 Height=17 Min=0 Max=550
)";

int goClicks = 0;

class TQtTestForm : public TForm {
 public:
  explicit TQtTestForm(TComponent* owner) : TForm(owner, "QtTest.form", Handlers()) {}
  TControl& Control(const char* name) { return *dynamic_cast<TControl*>(FindComponent(name)); }

 private:
  static THandlerTable Handlers() {
    THandlerTable table;
    table.notify["GoClick"] = [](TObject*) { ++goClicks; };
    return table;
  }
};

class QtWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UseOffscreenPlatform(); }

  void SetUp() override {
    // Run-time resources are process-wide state, which every case starts without.
    RegisterEmbeddedResource("qt_test_red.png", Png(200, 240, QColor(255, 0, 0)));
    RegisterEmbeddedResource("qt_test_glass.png", Png(100, 100, QColor(0, 0, 255, 128)));
    RegisterEmbeddedResource("qt_test_green.png", Png(40, 40, QColor(0, 255, 0)));
    RegisterEmbeddedResource("QtTest.form", std::string(kTestForm));
    goClicks = 0;
    // The window's input and repaints need no device world, but the message loop reads a clock.
    driver_.emplace();
    InstallWindowSystem(&windows_);
    driver_->Start([this] { Application->CreateForm(form_); });
  }

  void TearDown() override { driver_.reset(); }

  QImage Grab() { return windows_.GrabClientArea(*form_); }

  QtWindowSystem windows_{QtWindowSystem::IdleTime::World};
  std::optional<sim::TestDriver> driver_;
  TQtTestForm* form_ = nullptr;
};

::testing::AssertionResult Near(QRgb actual, QColor expected, int tolerance = 2) {
  const int dr = std::abs(qRed(actual) - expected.red());
  const int dg = std::abs(qGreen(actual) - expected.green());
  const int db = std::abs(qBlue(actual) - expected.blue());
  if (dr <= tolerance && dg <= tolerance && db <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "pixel (" << qRed(actual) << "," << qGreen(actual) << ","
                                       << qBlue(actual) << ") expected (" << expected.red() << ","
                                       << expected.green() << "," << expected.blue() << ")";
}

TEST_F(QtWindowTest, WindowIsAFixedDialogWithOnlyACloseBox) {
  QWidget* window = windows_.WindowOf(*form_);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isWindow());
  EXPECT_TRUE(window->isVisible());
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(window->minimumSize(), QSize(320, 240));
  EXPECT_EQ(window->maximumSize(), QSize(320, 240));

  EXPECT_EQ(window->pos(), QPoint(100, 50));

  window->resize(800, 600);
  EXPECT_EQ(window->size(), QSize(320, 240));
  // Even a window manager that maximises or minimises it anyway is undone.
  window->showMaximized();
  QCoreApplication::processEvents();
  EXPECT_EQ(window->windowState(), Qt::WindowNoState);
  EXPECT_EQ(window->size(), QSize(320, 240));
  window->showMinimized();
  QCoreApplication::processEvents();
  EXPECT_EQ(window->windowState(), Qt::WindowNoState);
}

TEST_F(QtWindowTest, CaptionFollowsTheForm) {
  form_->SetCaption("updater.beta");
  EXPECT_EQ(windows_.WindowOf(*form_)->windowTitle(), QString("updater.beta"));
}

TEST_F(QtWindowTest, ClickOnTheRenderedButtonIsHandledOnlyWhenThePumpRuns) {
  auto* button = qobject_cast<QPushButton*>(windows_.WidgetOf(form_->Control("Go")));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QString("Go"));
  ASSERT_TRUE(button->isVisible());

  QTest::mouseClick(button, Qt::LeftButton);
  // The click is a message now, not a call: nothing ran yet.
  EXPECT_EQ(goClicks, 0);
  EXPECT_EQ(Application->PendingMessages(), 1u);

  Application->ProcessMessages();
  EXPECT_EQ(goClicks, 1);
  EXPECT_EQ(Application->PendingMessages(), 0u);
}

TEST_F(QtWindowTest, CloseBoxPostsCloseAndTheFormDecides) {
  bool asked = false;
  form_->OnClose = [&asked](TObject*, TCloseAction& action) {
    asked = true;
    action = TCloseAction::caNone;
  };
  QWidget* window = windows_.WindowOf(*form_);
  EXPECT_FALSE(window->close());  // refused for now: the form has not been asked yet
  EXPECT_FALSE(asked);
  EXPECT_TRUE(window->isVisible());

  Application->ProcessMessages();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(window->isVisible());  // the form answered caNone
  EXPECT_FALSE(Application->Terminated());

  form_->OnClose = nullptr;
  window->close();
  Application->ProcessMessages();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_FALSE(window->isVisible());
}

// The image read and the programming loop pump thousands of times in quick succession. Every
// pump still delivers what Qt posted, and the event sources of Qt's loop (a timer here, input on
// a real display) keep being served among them.
TEST_F(QtWindowTest, PumpsInQuickSuccessionStillDeliverPostedEventsAndTimers) {
  int delivered = 0;
  for (int i = 0; i < 200; ++i) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&delivered] { ++delivered; }, Qt::QueuedConnection);
    windows_.PumpInput();
    ASSERT_EQ(delivered, i + 1) << "pump " << i;
  }

  bool fired = false;
  QTimer::singleShot(0, [&fired] { fired = true; });
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fired && std::chrono::steady_clock::now() < bound) {
    windows_.PumpInput();
  }
  EXPECT_TRUE(fired) << "a due timer of Qt's loop was not served by 30 s of pumping";
}

TEST_F(QtWindowTest, NativeControlsFollowTheModel) {
  TControl& go = form_->Control("Go");
  auto* button = qobject_cast<QPushButton*>(windows_.WidgetOf(go));
  auto* hidden = windows_.WidgetOf(form_->Control("Hidden"));
  auto* bar = qobject_cast<QProgressBar*>(windows_.WidgetOf(form_->Control("Bar")));
  ASSERT_NE(button, nullptr);
  ASSERT_NE(hidden, nullptr);
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(hidden->isVisible());
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 550);

  go.SetEnabled(false);
  static_cast<TButton&>(go).SetCaption("Stop");
  go.SetBounds(70, 80, 90, 30);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(button->text(), QString("Stop"));
  EXPECT_EQ(button->geometry(), QRect(70, 80, 90, 30));

  // A disabled button takes no click, as a native one does.
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(Application->PendingMessages(), 0u);

  static_cast<TProgressBar&>(form_->Control("Bar")).SetPosition(123);
  form_->Update();
  EXPECT_EQ(bar->value(), 123);

  go.Hide();
  EXPECT_FALSE(button->isVisible());
}

TEST_F(QtWindowTest, PicturesAreCompositedInCreationOrderWithTheirAlpha) {
  QImage shot = Grab();
  ASSERT_EQ(shot.size(), QSize(320, 240));
  EXPECT_TRUE(Near(shot.pixel(5, 5), QColor(255, 0, 0)));          // the back picture alone
  EXPECT_TRUE(Near(shot.pixel(20, 20), QColor(127, 0, 128)));      // half blue over red
  EXPECT_TRUE(Near(shot.pixel(52, 52), QColor(0, 255, 0)));        // the tile above both
  EXPECT_TRUE(Near(shot.pixel(300, 230), QColor(255, 251, 240)));  // the form's cream colour
  // The button lies above every picture.
  EXPECT_FALSE(Near(shot.pixel(80, 72), QColor(0, 255, 0), 40));

  form_->Control("Tile").Hide();
  form_->Control("Glass").Hide();
  form_->Update();
  shot = Grab();
  EXPECT_TRUE(Near(shot.pixel(20, 20), QColor(255, 0, 0)));
  EXPECT_TRUE(Near(shot.pixel(52, 52), QColor(255, 0, 0)));

  form_->Control("Glass").Show();
  form_->Update();
  EXPECT_TRUE(Near(Grab().pixel(52, 52), QColor(127, 0, 128)));

  // The window's pixels are drawn over again in place: where no picture lies any more, the form's
  // colour shows, and the glass blends with it, not with what was drawn there before.
  form_->Control("Back").Hide();
  form_->Update();
  shot = Grab();
  EXPECT_TRUE(Near(shot.pixel(5, 5), QColor(255, 251, 240)));
  EXPECT_TRUE(Near(shot.pixel(150, 150), QColor(255, 251, 240)));
  EXPECT_TRUE(Near(shot.pixel(20, 20), QColor(127, 125, 247)));
}

// --- the updater's own window ---

class QtUpdaterWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UseOffscreenPlatform(); }

  void SetUp() override {
    driver_.emplace();
    InstallWindowSystem(&windows_);
    driver_->Start([] { Application->CreateForm(Form1); });
  }
  void TearDown() override { driver_.reset(); }

  // The picture of a control as the window draws it.
  static QImage PictureOf(const char* name) {
    auto* image = dynamic_cast<TImage*>(Form1->FindComponent(name));
    const auto& bytes = image->PictureData();
    return QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "PNG")
        .convertToFormat(QImage::Format_ARGB32);
  }

  // Whether a visible control other than the full-window pictures covers the point.
  static bool Covered(QPoint point, const TControl* scene) {
    bool above = false;
    for (const TControl* control : Form1->Controls()) {
      if (control == scene) {
        above = true;
        continue;
      }
      const bool native = dynamic_cast<const TImage*>(control) == nullptr;
      if ((above || native) && control->Visible() &&
          QRect(control->Left(), control->Top(), control->Width(), control->Height())
              .contains(point)) {
        return true;
      }
    }
    return false;
  }

  // Points where the scene picture is opaque, nothing lies above it, and it differs from what
  // the other picture shows there: there the window must show exactly the scene's pixel.
  static std::vector<QPoint> TellingPoints(const char* scene, const char* other) {
    const TControl* control = dynamic_cast<TControl*>(Form1->FindComponent(scene));
    QImage mine = PictureOf(scene);
    QImage theirs = PictureOf(other);
    std::vector<QPoint> points;
    for (int y = 4; y < 480 && points.size() < 12; y += 23) {
      for (int x = 4; x < 640 && points.size() < 12; x += 31) {
        const QPoint p(x, y);
        const QRgb pixel = mine.pixel(p);
        if (qAlpha(pixel) == 255 && !Covered(p, control) &&
            (qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)) !=
                 qRgb(qRed(theirs.pixel(p)), qGreen(theirs.pixel(p)), qBlue(theirs.pixel(p))) ||
             qAlpha(theirs.pixel(p)) != 255)) {
          points.push_back(p);
        }
      }
    }
    return points;
  }

  void ExpectSceneShown(const char* scene, const char* other) {
    SCOPED_TRACE(scene);
    QImage shot = windows_.GrabClientArea(*Form1);
    QImage picture = PictureOf(scene);
    auto points = TellingPoints(scene, other);
    ASSERT_GE(points.size(), 3u) << "the pictures leave too few places to tell them apart";
    for (QPoint p : points) {
      EXPECT_TRUE(Near(shot.pixel(p), QColor(picture.pixel(p)), 0))
          << "at " << p.x() << "," << p.y();
    }
  }

  QtWindowSystem windows_{QtWindowSystem::IdleTime::World};
  std::optional<sim::TestDriver> driver_;
};

TEST_F(QtUpdaterWindowTest, PicturesFollowTheScreensAndUpdateRunsFromTheRenderedButton) {
  // Nothing plugged: the no-device animation's first frame shows after 500 ms.
  driver_->RunFor(600);
  ASSERT_EQ(updater_sim::ScreenName(CurrentScreen()), "no-device");
  ExpectSceneShown("Image2", "Image6");

  driver_->PlugController();
  driver_->RunFor(100);
  ASSERT_EQ(updater_sim::ScreenName(CurrentScreen()), "ready");
  ExpectSceneShown("Image6", "Image2");

  auto* update = qobject_cast<QPushButton*>(windows_.WidgetOf(*Form1->Button3));
  ASSERT_NE(update, nullptr);
  ASSERT_TRUE(update->isVisible());
  EXPECT_EQ(update->text(), QString("Update"));
  QTest::mouseClick(update, Qt::LeftButton);
  EXPECT_EQ(driver_->ControllerStatsOf().packetsReceived, 0);

  // The handler runs the whole update when the click is pumped.
  Application->ProcessMessages();
  EXPECT_GT(driver_->ControllerStatsOf().packetsReceived, 100);
  auto* bar = qobject_cast<QProgressBar*>(windows_.WidgetOf(*Form1->ProgressBar1));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->value(), Form1->ProgressBar1->Position());

  ASSERT_TRUE(driver_->RunUntil(
      [] { return updater_sim::ScreenName(CurrentScreen()) == "success"; }, 20000));
  ExpectSceneShown("Image11", "Image6");
}

// A picture decoded the first time it shows would stall the exchange it shows in (the updating
// animation's frames appear mid-run): the window decodes each picture once, when it is built.
TEST_F(QtUpdaterWindowTest, PicturesAreDecodedWhenTheWindowIsBuiltAndNeverDuringARun) {
  int pictures = 0;
  for (const TControl* control : Form1->Controls()) {
    pictures += dynamic_cast<const TImage*>(control) != nullptr ? 1 : 0;
  }
  ASSERT_GT(pictures, 10);
  const int built = windows_.PictureDecodes();
  EXPECT_EQ(built, pictures);

  driver_->RunFor(600);
  driver_->PlugController();
  driver_->RunFor(100);
  ASSERT_EQ(CurrentScreen(), VisibleScreen::Ready);
  auto* update = qobject_cast<QPushButton*>(windows_.WidgetOf(*Form1->Button3));
  ASSERT_NE(update, nullptr);
  QTest::mouseClick(update, Qt::LeftButton);
  Application->ProcessMessages();
  ASSERT_TRUE(driver_->RunUntil([] { return CurrentScreen() == VisibleScreen::Success; }, 20000));
  ASSERT_TRUE(
      driver_->RunUntil([] { return CurrentScreen() == VisibleScreen::Controller; }, 20000));
  // Every screen of the run was painted, from the pictures prepared at the start.
  EXPECT_FALSE(windows_.GrabClientArea(*Form1).isNull());
  EXPECT_EQ(windows_.PictureDecodes(), built);
}

// --- where the window opens ---

// The updater's window opens at its designed corner, 542,315. On the 1366x768 screen its frame
// would end below the screen's edge, so it moves up just far enough and no further sideways.
TEST_F(QtUpdaterWindowTest, WindowMovesUpOntoA1366x768Screen) {
  QWidget* window = windows_.WindowOf(*Form1);
  ASSERT_NE(window, nullptr);
  QScreen* laptop = QGuiApplication::primaryScreen();
  ASSERT_EQ(laptop->availableGeometry(), QRect(0, 0, 1366, 768));
  const QRect frame = window->frameGeometry();
  EXPECT_TRUE(laptop->availableGeometry().contains(frame))
      << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  EXPECT_EQ(frame.left(), 542);
  EXPECT_EQ(frame.bottom(), 767);  // touching the screen's bottom edge
  EXPECT_EQ(window->geometry().size(), QSize(640, 480));
  EXPECT_EQ(window->screen(), laptop);
}

// Windows of the updater's size designed onto the 1920x1080 monitor, whose origin is negative.
struct PlacedCase {
  const char* name;
  QPoint designed;
  // The frame's expected top-left corner, or empty to expect it moved to the edges named.
  std::optional<QPoint> unchanged;
  bool rightEdge;   // moved to end at the monitor's right edge (x = 0)
  bool bottomEdge;  // moved to end at the monitor's bottom edge (y = 780)
};
void PrintTo(const PlacedCase& c, std::ostream* os) {
  *os << c.name;
}

const char* kPlacedForm =
    "form Placed: TPlacedForm Left=%1 Top=%2 ClientWidth=640 ClientHeight=480 "
    "BorderStyle=bsDialog BorderIcons=biSystemMenu Color=clCream\n";

class TPlacedForm : public TForm {
 public:
  explicit TPlacedForm(TComponent* owner) : TForm(owner, "Placed.form", THandlerTable{}) {}
};

class QtPlacedWindowTest : public ::testing::TestWithParam<PlacedCase> {
 protected:
  static void SetUpTestSuite() { UseOffscreenPlatform(); }
  QtWindowSystem windows_{QtWindowSystem::IdleTime::World};
};

TEST_P(QtPlacedWindowTest, KeepsItsPlaceIfItFitsTheMonitorOrMovesTheLeast) {
  const PlacedCase& c = GetParam();
  RegisterEmbeddedResource(
      "Placed.form", QString(kPlacedForm).arg(c.designed.x()).arg(c.designed.y()).toStdString());
  sim::TestDriver driver;
  InstallWindowSystem(&windows_);
  TPlacedForm* form = nullptr;
  driver.Start([&form] { Application->CreateForm(form); });
  QWidget* window = windows_.WindowOf(*form);
  ASSERT_NE(window, nullptr);

  QScreen* monitor = QGuiApplication::screenAt(c.designed);
  ASSERT_NE(monitor, nullptr);
  ASSERT_EQ(monitor->availableGeometry(), QRect(-1920, -300, 1920, 1080));
  const QRect frame = window->frameGeometry();
  EXPECT_TRUE(monitor->availableGeometry().contains(frame))
      << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  if (c.unchanged) {
    EXPECT_EQ(frame.topLeft(), *c.unchanged);
  } else {
    EXPECT_EQ(frame.right() + 1, c.rightEdge ? 0 : c.designed.x() + frame.width());
    EXPECT_EQ(frame.bottom() + 1, c.bottomEdge ? 780 : c.designed.y() + frame.height());
    if (!c.rightEdge) {
      EXPECT_EQ(frame.left(), c.designed.x());
    }
    if (!c.bottomEdge) {
      EXPECT_EQ(frame.top(), c.designed.y());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    SecondMonitor, QtPlacedWindowTest,
    ::testing::Values(
        // 542,315 from the monitor's own corner: as on a 1920x1080 primary screen, unchanged.
        PlacedCase{"DesignedPlaceFits", {-1378, 15}, QPoint(-1378, 15), false, false},
        PlacedCase{"PastTheBottom", {-1378, 500}, std::nullopt, false, true},
        PlacedCase{"PastTheRightAndBottom", {-400, 700}, std::nullopt, true, true}),
    [](const ::testing::TestParamInfo<PlacedCase>& info) { return info.param.name; });

}  // namespace
