#include "platform/widgets/window_placement.h"

#include <algorithm>

namespace {

// One axis: pulled back from the far edge first, then from the near one, so a window longer than
// the work area ends at the near edge with its beginning (the caption, the left border) visible.
int PlaceOnAxis(int designed, int length, int areaStart, int areaLength) {
  return std::max(areaStart, std::min(designed, areaStart + areaLength - length));
}

}  // namespace

ScreenPoint PlaceWindowInWorkArea(ScreenPoint designed, int width, int height,
                                  const ScreenArea& workArea) {
  return {PlaceOnAxis(designed.x, width, workArea.left, workArea.width),
          PlaceOnAxis(designed.y, height, workArea.top, workArea.height)};
}
