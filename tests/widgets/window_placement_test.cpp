// Where the window opens: at its designed place whenever it fits the work area of its monitor,
// otherwise moved the least distance that makes it fit, never with its top-left corner off it; on
// a monitor of a larger scale, at its corner scaled as the monitor's pixels are, drawn at the
// largest scale at which it fits.
#include "platform/widgets/window_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace {

// The updater's window as designed: its frame's corner at 542,315, a 640x480 client area inside
// a dialog frame with a caption.
constexpr ScreenPoint Designed{542, 315};
constexpr int kFrameWidth = 646;
constexpr int kFrameHeight = 509;

struct PlacementCase {
  const char* name;
  ScreenPoint designed;
  ScreenArea workArea;
  ScreenPoint expected;
};
void PrintTo(const PlacementCase& c, std::ostream* os) {
  *os << c.name;
}

class WindowPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(WindowPlacement, KeepsTheDesignedPlaceOrMovesTheLeastThatFits) {
  const PlacementCase& c = GetParam();
  const ScreenPoint placed =
      PlaceWindowInWorkArea(c.designed, kFrameWidth, kFrameHeight, c.workArea);
  EXPECT_EQ(placed.x, c.expected.x);
  EXPECT_EQ(placed.y, c.expected.y);
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, WindowPlacement,
    ::testing::Values(
        PlacementCase{"FullHd", Designed, {0, 0, 1920, 1080}, Designed},
        PlacementCase{"FullHdTaskbarAtTheBottom", Designed, {0, 0, 1920, 1040}, Designed},
        // The frame's far corner at 1188,824: a work area of exactly that size still holds it.
        PlacementCase{"ExactlyLargeEnough", Designed, {0, 0, 1188, 824}, Designed},
        PlacementCase{"OnePixelTooShort", Designed, {0, 0, 1188, 823}, {542, 314}},
        // Wide enough, too short: only the vertical place changes.
        PlacementCase{"Laptop1366x768", Designed, {0, 0, 1366, 768}, {542, 259}},
        PlacementCase{"Laptop1366x768TaskbarAtTheBottom", Designed, {0, 0, 1366, 728}, {542, 219}},
        PlacementCase{"Screen1024x768BothAxes", Designed, {0, 0, 1024, 768}, {378, 259}},
        // A taskbar at the top or left pushes a window that starts under it out the other way.
        PlacementCase{
            "TaskbarAboveAndLeftOfTheDesignedCorner", Designed, {600, 400, 1320, 680}, {600, 400}},
        // Smaller than the window: its top-left corner, the caption, stays on the work area.
        PlacementCase{"WorkAreaSmallerThanTheWindow", Designed, {0, 30, 600, 400}, {0, 30}},
        PlacementCase{"NarrowerOnly", Designed, {0, 0, 640, 1080}, {0, 315}},
        // A second monitor left of and above the primary one, at negative coordinates.
        PlacementCase{
            "SecondMonitorFitting", {-1378, 315}, {-1920, -200, 1920, 1040}, {-1378, 315}},
        PlacementCase{"SecondMonitorTooShort", {-824, 315}, {-1366, -200, 1366, 728}, {-824, 19}},
        PlacementCase{
            "SecondMonitorPastItsRightEdge", {-200, 315}, {-1366, 0, 1366, 768}, {-646, 259}},
        PlacementCase{"SecondMonitorSmallerThanTheWindow",
                      {-300, -100},
                      {-600, -500, 600, 400},
                      {-600, -500}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

// --- the designed corner on a monitor of a larger scale ---

struct CornerCase {
  const char* name;
  ScreenPoint designed;
  double scale;
  ScreenArea monitor;
  ScreenPoint expected;
};
void PrintTo(const CornerCase& c, std::ostream* os) {
  *os << c.name;
}

class DesignedCorner : public ::testing::TestWithParam<CornerCase> {};

TEST_P(DesignedCorner, MovesAwayFromTheMonitorsCornerWithItsScale) {
  const CornerCase& c = GetParam();
  EXPECT_EQ(ScaledDesignedCorner(c.designed, c.scale, c.monitor), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, DesignedCorner,
    ::testing::Values(
        CornerCase{"Scale1", Designed, 1.0, {0, 0, 1920, 1080}, Designed},
        CornerCase{"Scale2", Designed, 2.0, {0, 0, 2560, 1600}, {1084, 630}},
        CornerCase{"Scale125", Designed, 1.25, {0, 0, 1920, 1080}, {678, 394}},
        // Measured from the monitor's own corner, not the desktop's origin.
        CornerCase{
            "SecondMonitorScale15", {-1378, 315}, 1.5, {-1920, 0, 1920, 1080}, {-1107, 473}}),
    [](const ::testing::TestParamInfo<CornerCase>& info) { return info.param.name; });

// --- the scale the window is drawn at ---

// The updater's frame at a scale: a dialog frame's borders and caption grow with the scale as the
// client area does.
FrameSize FrameAt(double scale) {
  return {static_cast<int>(std::lround(kFrameWidth * scale)),
          static_cast<int>(std::lround(kFrameHeight * scale))};
}

struct ScaleCase {
  const char* name;
  double monitorScale;
  ScreenArea workArea;
  double expected;
};
void PrintTo(const ScaleCase& c, std::ostream* os) {
  *os << c.name;
}

class ScaleOfTheWindow : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleOfTheWindow, IsTheMonitorsOrTheLargestQuarterStepThatFits) {
  const ScaleCase& c = GetParam();
  const double scale = ScaleThatFits(c.monitorScale, FrameAt, c.workArea);
  EXPECT_DOUBLE_EQ(scale, c.expected);
  // Whatever the scale, the frame fits wherever any scale from 1 would.
  if (FrameAt(1.0).width <= c.workArea.width && FrameAt(1.0).height <= c.workArea.height) {
    EXPECT_LE(FrameAt(scale).width, c.workArea.width);
    EXPECT_LE(FrameAt(scale).height, c.workArea.height);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, ScaleOfTheWindow,
    ::testing::Values(
        ScaleCase{"Scale1FullHd", 1.0, {0, 0, 1920, 1080}, 1.0},
        // Scale 1 never shrinks: the placement keeps the caption on the screen instead.
        ScaleCase{"Scale1TooSmall", 1.0, {0, 0, 800, 600}, 1.0},
        ScaleCase{"Scale2Fits", 2.0, {0, 0, 2560, 1560}, 2.0},
        // 1292x1018 at 2, 1131x891 at 1.75, 969x764 at 1.5.
        ScaleCase{"Scale2On1366x768", 2.0, {0, 0, 1366, 768}, 1.5},
        ScaleCase{"Scale2On1366x768TaskbarAtTheBottom", 2.0, {0, 0, 1366, 728}, 1.25},
        ScaleCase{"Scale2On1024x600", 2.0, {0, 0, 1024, 600}, 1.0},
        ScaleCase{"Scale125Fits", 1.25, {0, 0, 1366, 728}, 1.25},
        ScaleCase{"Scale15On1024x768TaskbarAtTheBottom", 1.5, {0, 0, 1024, 740}, 1.25},
        // A fractional scale that does not fit comes down to the designed size, not a step below.
        ScaleCase{"Scale11TooSmall", 1.1, {0, 0, 700, 540}, 1.0},
        ScaleCase{"Scale3On2560x1440", 3.0, {0, 0, 2560, 1390}, 2.5}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) { return info.param.name; });

}  // namespace
