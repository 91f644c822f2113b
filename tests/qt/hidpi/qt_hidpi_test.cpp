// The Qt window on a screen with two device pixels to the window's pixel: it keeps its size in
// the window's pixels, and its pictures are the renderings made for that screen from their
// sources, not the window's own pictures stretched.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "app/form1.h"
#include "app/visible_screen.h"
#include "platform/programs/updater_sim/updater_sim_screens.h"
#include "platform/widgets/application.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/qt/qt_window_system.h"
#include "platform/widgets/resources.h"
#include "platform/widgets/window_system.h"
#include "scaled_window_test.h"
#include "sim/test_driver.h"

namespace {

using qt_scaled::Png;

class QtHighDensityTest : public qt_scaled::ScaledWindowTest {
 protected:
  static void SetUpTestSuite() {
    // A screen the window fits at that scale (qt_small_screen_test.cpp: one it does not).
    UseScreen(UPDATER_QT_LARGE_SCREEN);
  }

  static int Distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
  }

  struct Telling {
    int points = 0;         // pixels outside the button where the two candidates clearly differ
    int likeRendering = 0;  // of those, where the window shows the 2x candidate's pixel
    int likeStretched = 0;  // where it shows the stretched candidate's pixel
  };

  static Telling Tell(const QImage& shot, const QImage& rendered, const QImage& stretched) {
    Telling telling;
    const QRect button(Form1->Button3->Left() * 2 - 4, Form1->Button3->Top() * 2 - 4,
                       Form1->Button3->Width() * 2 + 8, Form1->Button3->Height() * 2 + 8);
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        const QRgb mine = rendered.pixel(x, y);
        const QRgb theirs = stretched.pixel(x, y);
        if (button.contains(x, y) || Distance(mine, theirs) < 32) {
          continue;
        }
        ++telling.points;
        const QRgb got = shot.pixel(x, y);
        telling.likeRendering += Distance(got, mine) <= 2 ? 1 : 0;
        telling.likeStretched += Distance(got, theirs) <= 2 ? 1 : 0;
      }
    }
    return telling;
  }

  // The ready screen's pictures (the scene, the banner over it) composed at twice the window's
  // size: from their 2x renderings, or from their own pictures stretched.
  static QImage ReadyScreen(bool renderings) {
    QImage out(1280, 960, QImage::Format_ARGB32);
    out.fill(Qt::black);
    QPainter painter(&out);
    for (TImage* image : {Form1->Image1, Form1->Image6, Form1->Image14}) {
      const std::string base = image->PictureName().substr(0, image->PictureName().rfind('.'));
      const QImage picture = Png(renderings ? base + "@2x.png" : base + ".png");
      const QRect place(image->Left() * 2, image->Top() * 2, image->Width() * 2,
                        image->Height() * 2);
      painter.drawImage(place, renderings ? picture
                                          : picture.scaled(place.size(), Qt::IgnoreAspectRatio,
                                                           Qt::SmoothTransformation));
    }
    return out;
  }
};

TEST_F(QtHighDensityTest, TheWindowKeepsItsSizeAndShowsThe2xRenderings) {
  driver_->PlugController();
  driver_->RunFor(100);
  ASSERT_EQ(updater_sim::ScreenName(CurrentScreen()), "ready");

  QWidget* window = windows_.WindowOf(*Form1);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->devicePixelRatioF(), 2.0);
  EXPECT_EQ(window->size(), QSize(640, 480));
  const QImage shot = windows_.GrabClientArea(*Form1).convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(shot.size(), QSize(1280, 960));

  // Where the 2x renderings and the stretched pictures clearly differ (the edges of every drawing
  // and letter), the window shows the renderings' pixels.
  ASSERT_TRUE(Form1->Image1->Visible() && Form1->Image6->Visible() && Form1->Image14->Visible());
  const Telling telling = Tell(shot, ReadyScreen(true), ReadyScreen(false));
  ASSERT_GT(telling.points, 1000) << "too few places tell the renderings apart";
  EXPECT_GE(telling.likeRendering, telling.points * 99 / 100)
      << telling.likeRendering << " of " << telling.points;
  EXPECT_LT(telling.likeStretched, telling.points / 100);
}

}  // namespace
