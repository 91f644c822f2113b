// Where a window opens on its monitor, and at which scale it is drawn there: at the place its
// description designs, moved only as far as it must be for the whole window to be usable on that
// monitor's work area (the screen without the taskbar and docked bars), at the monitor's own scale
// unless the window would not fit the work area at it. The window systems measure the work area
// and the window's outer frame; the rules themselves are theirs alike.
#pragma once

#include <functional>

struct ScreenPoint {
  int x = 0;
  int y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// A rectangle in screen coordinates (a secondary monitor's may lie at negative ones).
struct ScreenArea {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// A window's outer size: its client area with the frame, caption and borders around it.
struct FrameSize {
  int width = 0;
  int height = 0;
};

// The top-left corner of a window whose outer frame is width x height, designed at designed, on a
// monitor with this work area: the designed corner whenever the whole frame fits the work area;
// otherwise the corner moved the least distance that makes it fit. Where the work area is smaller
// than the frame, the corner goes to the work area's edge, keeping the caption on the screen.
ScreenPoint PlaceWindowInWorkArea(ScreenPoint designed, int width, int height,
                                  const ScreenArea& workArea);

// The designed corner on a monitor whose pixels are scale times the form's, as Windows placed a
// program that knew nothing of the monitor's scale (and as Qt places a window in its scaled
// pixels): its distance from the monitor's top-left corner grows with the scale.
ScreenPoint ScaledDesignedCorner(ScreenPoint designed, double scale, const ScreenArea& monitor);

// The scale a window is drawn at on a monitor of monitorScale screen pixels to the form's pixel,
// given its outer size at a scale (frameAt, in the work area's units): the monitor's own scale
// when the whole frame fits the work area at it; otherwise the largest quarter step below it
// (1.75, 1.5, 1.25 ...) at which it fits, never below 1, the designed size, at which a window that
// does not fit keeps its caption on the screen (PlaceWindowInWorkArea). A monitor of scale 1 or
// less is always drawn at its own.
double ScaleThatFits(double monitorScale, const std::function<FrameSize(double scale)>& frameAt,
                     const ScreenArea& workArea);
