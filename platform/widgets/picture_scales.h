// Pictures for screens with more than one device pixel to the window's pixel. Each picture is
// rendered from its source at 1x, 1.5x and 2x its size in the window (tools/render_pictures.sh);
// a window system draws the rendering that suits its screen, in the picture's place, at the
// window's own size.
#pragma once

#include <string>

struct PictureRendering {
  std::string resource;  // the embedded PNG to draw, e.g. "Image6@2x.png"
  double scale = 1.0;    // its pixels per window pixel
};

// The rendering of a picture ("Image6.png") for a screen with devicePixelRatio device pixels to
// the window's pixel: the smallest rendering at least as fine as the screen, else the finest there
// is; the picture itself at 1 or when it has no renderings.
PictureRendering RenderingFor(const std::string& pictureName, double devicePixelRatio);
