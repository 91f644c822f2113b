#include "platform/widgets/picture_scales.h"

#include "platform/widgets/resources.h"

namespace {

struct Scale {
  double factor;
  const char* suffix;
};
constexpr Scale kScales[] = {{1.5, "@1.5x"}, {2.0, "@2x"}};

// A screen a hair above a rendering's scale (rounding in the system's DPI arithmetic) is served
// by that rendering.
constexpr double kSlack = 0.01;

}  // namespace

PictureRendering RenderingFor(const std::string& pictureName, double devicePixelRatio) {
  PictureRendering chosen{pictureName, 1.0};
  if (devicePixelRatio <= 1.0 + kSlack) {
    return chosen;
  }
  const std::size_t dot = pictureName.rfind('.');
  if (dot == std::string::npos) {
    return chosen;
  }
  for (const Scale& scale : kScales) {
    const std::string name = pictureName.substr(0, dot) + scale.suffix + pictureName.substr(dot);
    if (!HasEmbeddedResource(name)) {
      continue;
    }
    chosen = {name, scale.factor};
    if (scale.factor + kSlack >= devicePixelRatio) {
      break;
    }
  }
  return chosen;
}
