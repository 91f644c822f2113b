// Where the window opens: at its designed place whenever it fits the work area of its monitor,
// otherwise moved the least distance that makes it fit, never with its top-left corner off it.
#include "platform/widgets/window_placement.h"

#include <gtest/gtest.h>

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

}  // namespace
