// The Qt window on a screen too small for it at the screen's scale: scale 2 on a 1366x768 screen
// (683x384 of the window's pixels, with the frame the offscreen platform draws). The window is
// drawn at the largest quarter step at which its whole frame fits the screen, 1.5, and placed on
// it whole, so the Update button shows, rather than at scale 2 with its bottom cut off.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <optional>

#include "app/form1.h"
#include "platform/widgets/application.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/picture_scales.h"
#include "platform/widgets/qt/qt_window_system.h"
#include "platform/widgets/resources.h"
#include "platform/widgets/window_system.h"
#include "scaled_window_test.h"
#include "sim/test_driver.h"

namespace {

using qt_scaled::Png;

class QtSmallScreenTest : public qt_scaled::ScaledWindowTest {
 protected:
  static void SetUpTestSuite() { UseScreen(UPDATER_QT_LAPTOP_SCREEN); }
};

TEST_F(QtSmallScreenTest, TheWindowIsDrawnAtTheLargestScaleThatFitsAndShowsWhole) {
  driver_->PlugController();
  driver_->RunFor(100);
  ASSERT_TRUE(Form1->Button3->Visible()) << "not the ready screen";

  QWidget* window = windows_.WindowOf(*Form1);
  ASSERT_NE(window, nullptr);
  QScreen* screen = window->screen();
  ASSERT_EQ(screen->devicePixelRatio(), 2.0);
  const QRect work = screen->availableGeometry();
  ASSERT_EQ(work, QRect(0, 0, 683, 384));
  // 1.5 screen pixels to the form's pixel: 480x360 of Qt's pixels, 960x720 of the screen's.
  EXPECT_EQ(window->size(), QSize(480, 360));
  const QRect frame = window->frameGeometry();
  EXPECT_GT(frame.height(), window->height()) << "the platform drew no frame to fit";
  EXPECT_TRUE(work.contains(frame))
      << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  // The designed corner fits sideways (542 + 480 + frame would not, so the window moves left
  // only as far as its frame needs) and the bottom edge meets the screen's.
  EXPECT_EQ(frame.right(), work.right());
  EXPECT_EQ(frame.bottom(), work.bottom());

  // The Update button lies inside the window at its scaled place, with its text at its scale.
  auto* update = qobject_cast<QPushButton*>(windows_.WidgetOf(*Form1->Button3));
  ASSERT_NE(update, nullptr);
  EXPECT_TRUE(update->isVisible());
  // 8,424 75x25 at 0.75, its edges scaled: 6,318 to 62,337.
  EXPECT_EQ(update->geometry(), QRect(6, 318, 56, 19));
  EXPECT_TRUE(window->rect().contains(update->geometry()));
  EXPECT_EQ(update->font().pixelSize(), 8);  // the form's 11 at 0.75

  // The client area in the screen's pixels, drawn from the 1.5x renderings: the background's
  // rendering shows pixel for pixel where nothing lies over it (its top rows, above the scene).
  const QImage shot = windows_.GrabClientArea(*Form1).convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(shot.size(), QSize(960, 720));
  const PictureRendering rendering = RenderingFor(Form1->Image1->PictureName(), 1.5);
  ASSERT_EQ(rendering.scale, 1.5);
  const QImage background = Png(rendering.resource);
  ASSERT_EQ(background.size(), QSize(960, 720));
  int compared = 0;
  int alike = 0;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      ++compared;
      const QRgb a = shot.pixel(x, y);
      const QRgb b = background.pixel(x, y);
      alike += std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
                       std::abs(qBlue(a) - qBlue(b)) <= 2
                   ? 1
                   : 0;
    }
  }
  EXPECT_GE(alike, compared * 99 / 100) << alike << " of " << compared;

  // Kept beside the test's other files for whoever wants to look at it.
  if (const char* keep = std::getenv("UPDATER_QT_SMALL_SCREEN_SHOT")) {
    windows_.GrabClientArea(*Form1).save(keep, "PNG");
  }
}

}  // namespace
