// The offscreen buffer: painted premultiplied, returned non-premultiplied as the GL read-back
// returns it.
#include <algorithm>
#include <cassert>

#include "internal/toolkit/raster/raster.hpp"

namespace vell::toolkit::raster {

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
  image::Image img = premultiplied_;
  for (std::size_t i = 0; i < img.Pixels.size(); i += 4) {
    std::uint8_t* p = &img.Pixels[i];
    const unsigned alpha = p[3];
    if (alpha == 255) continue;
    for (int c = 0; c < 3; ++c) {
      p[c] = alpha == 0
                 ? 0
                 : static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + alpha / 2) / alpha));
    }
  }
  return img;
}

}  // namespace vell::toolkit::raster
