// The progress bar's style: its groove is drawn once and copied, and the bar looks exactly as the
// plain style draws it, at every step, size and state.
#include "platform/widgets/qt/qt_block_bar_style.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProgressBar>
#include <QStyleFactory>
#include <cstdlib>
#include <memory>

#include "platform/widgets/qt/qt_window_system.h"

namespace {

// Draws the same progress bar twice, in the plain Windows style and in QtBlockBarStyle, and
// compares the pictures.
class QtBlockBarStyleTest : public ::testing::Test {
 protected:
  // Qt reads the platform name when the application starts, so it is set before any fixture is
  // built.
  static void SetUpTestSuite() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }

  void SetUp() override {
    plain_.reset(QStyleFactory::create(QStringLiteral("Windows")));
    ASSERT_NE(plain_, nullptr);
    // setStyle does not take ownership; the fixture keeps both styles.
    drawn_.setStyle(plain_.get());
    cached_.setStyle(&style_);
    for (QProgressBar* bar : {&drawn_, &cached_}) {
      bar->setTextVisible(false);
      bar->setRange(0, 550);
    }
  }

  // Both bars set alike; true when their pictures are the same pixels.
  ::testing::AssertionResult LookAlike(int value, QSize size, bool enabled) {
    for (QProgressBar* bar : {&drawn_, &cached_}) {
      bar->resize(size);
      bar->setEnabled(enabled);
      bar->setValue(value);
    }
    const QImage expected = drawn_.grab().toImage();
    const QImage got = cached_.grab().toImage();
    // Checked first because two null images compare equal, which would pass without anything
    // having been drawn.
    if (expected.isNull() || expected.size() != size) {
      return ::testing::AssertionFailure() << "the plain bar was not drawn";
    }
    if (got != expected) {
      return ::testing::AssertionFailure()
             << "at " << value << ", " << size.width() << "x" << size.height()
             << (enabled ? ", enabled" : ", disabled") << ": the pictures differ";
    }
    return ::testing::AssertionSuccess();
  }

  // Members are built in this order and destroyed in reverse: the application must exist before
  // the bars, and the styles must outlive the bars that use them.
  QtWindowSystem windows_;  // the application
  std::unique_ptr<QStyle> plain_;
  QtBlockBarStyle style_;
  QProgressBar drawn_;
  QProgressBar cached_;
};

TEST_F(QtBlockBarStyleTest, LooksAsThePlainStyleDrawsIt) {
  struct Case {
    int value;
    QSize size;
    bool enabled;
  };
  // The last case returns to the enabled state after two disabled ones, so a groove kept from the
  // disabled state would show as a difference.
  const Case cases[] = {
      {0, {481, 17}, true},   {1, {481, 17}, true},    {275, {481, 17}, true},
      {539, {481, 17}, true}, {550, {481, 17}, true},  {275, {200, 17}, true},
      {275, {481, 30}, true}, {275, {481, 17}, false}, {550, {481, 17}, false},
      {100, {481, 17}, true},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(LookAlike(c.value, c.size, c.enabled));
  }
}

TEST_F(QtBlockBarStyleTest, DrawsTheGrooveOnceWhileOnlyTheStepChanges) {
  ASSERT_TRUE(LookAlike(0, {481, 17}, true));
  // The count belongs to this test's own style object, so the first picture brings it to 1.
  const int first = style_.GrooveDrawings();
  EXPECT_EQ(first, 1);
  // Steps of 7 from 15 to 547 change only the value, so the count must stay at 1.
  for (int value = 15; value <= 550; value += 7) {
    ASSERT_TRUE(LookAlike(value, {481, 17}, true));
  }
  EXPECT_EQ(style_.GrooveDrawings(), first);

  // A new size or state draws it anew, once.
  ASSERT_TRUE(LookAlike(300, {300, 17}, true));
  // The second picture at 300x17 reuses the groove of the first, so two pictures add one drawing.
  ASSERT_TRUE(LookAlike(310, {300, 17}, true));
  EXPECT_EQ(style_.GrooveDrawings(), first + 1);
  // Same value and size, so the disabled state alone causes the third drawing.
  ASSERT_TRUE(LookAlike(310, {300, 17}, false));
  EXPECT_EQ(style_.GrooveDrawings(), first + 2);
}

}  // namespace
