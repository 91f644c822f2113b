// Where a window opens on its monitor: at the place its description designs, moved only as far as
// it must be for the whole window to be usable on that monitor's work area (the screen without
// the taskbar and docked bars). The window systems measure the work area and the window's outer
// frame; the rule itself is theirs alike.
#pragma once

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

// The top-left corner of a window whose outer frame is width x height, designed at designed, on a
// monitor with this work area: the designed corner whenever the whole frame fits the work area;
// otherwise the corner moved the least distance that makes it fit. Where the work area is smaller
// than the frame, the corner goes to the work area's edge, keeping the caption on the screen.
ScreenPoint PlaceWindowInWorkArea(ScreenPoint designed, int width, int height,
                                  const ScreenArea& workArea);
