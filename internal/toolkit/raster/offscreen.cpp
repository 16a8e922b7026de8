// The offscreen buffer: painted premultiplied, returned non-premultiplied as the GL read-back
// returns it.
#include <cassert>

#include "internal/toolkit/raster/raster.hpp"

namespace vell::toolkit::raster {

// Paints a list into one premultiplied buffer, allocated at construction and reused by each
// Render, then returns a converted copy.
Offscreen::Offscreen(int widthPx, int heightPx)
    : premultiplied_(image::Image::Blank(widthPx, heightPx)) {
  assert(widthPx > 0 && heightPx > 0 && "an offscreen buffer has a positive size");
}

Offscreen::~Offscreen() = default;

image::Image Offscreen::Render(const ops::OpList& list, ops::Color background) {
  painter_.Paint(list,
                 Target{premultiplied_.Pixels.data(), premultiplied_.Width, premultiplied_.Height,
                        premultiplied_.Stride, Format::Rgba8},
                 background);
  // Unpremultiplying works on the copy, so the painter's target keeps its address and its
  // premultiplied pixels.
  image::Image img = premultiplied_;
  image::Unpremultiply(img);
  return img;
}

}  // namespace vell::toolkit::raster
