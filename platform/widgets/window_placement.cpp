#include "platform/widgets/window_placement.h"

#include <algorithm>
#include <cmath>

namespace {

// One axis: pulled back from the far edge first, then from the near one, so a window longer than
// the work area ends at the near edge with its beginning (the caption, the left border) visible.
int PlaceOnAxis(int designed, int length, int areaStart, int areaLength) {
  return std::max(areaStart, std::min(designed, areaStart + areaLength - length));
}

bool Fits(const FrameSize& frame, const ScreenArea& workArea) {
  return frame.width <= workArea.width && frame.height <= workArea.height;
}

// The steps a window shrinks by are those of the desktops' own scale settings (100 %, 125 %,
// 150 % ...), so that a picture's rendering lands on whole pixels as often as it can.
constexpr double kScaleStep = 0.25;

}  // namespace

ScreenPoint PlaceWindowInWorkArea(ScreenPoint designed, int width, int height,
                                  const ScreenArea& workArea) {
  return {PlaceOnAxis(designed.x, width, workArea.left, workArea.width),
          PlaceOnAxis(designed.y, height, workArea.top, workArea.height)};
}

ScreenPoint ScaledDesignedCorner(ScreenPoint designed, double scale, const ScreenArea& monitor) {
  return {monitor.left + static_cast<int>(std::lround((designed.x - monitor.left) * scale)),
          monitor.top + static_cast<int>(std::lround((designed.y - monitor.top) * scale))};
}

double ScaleThatFits(double monitorScale, const std::function<FrameSize(double scale)>& frameAt,
                     const ScreenArea& workArea) {
  if (monitorScale <= 1.0 || Fits(frameAt(monitorScale), workArea)) {
    return monitorScale;
  }
  // The quarter steps strictly below the monitor's scale, largest first, down to 1.
  for (double step = std::ceil(monitorScale / kScaleStep) - 1; step * kScaleStep > 1.0; --step) {
    const double scale = step * kScaleStep;
    if (Fits(frameAt(scale), workArea)) {
      return scale;
    }
  }
  return 1.0;
}
