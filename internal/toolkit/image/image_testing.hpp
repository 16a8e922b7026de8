// Pictures for tests: one colour all over.
#pragma once

#include <cstdint>

#include "internal/toolkit/image/image.hpp"

namespace vell::toolkit::image {

// Colours are stored as given, so r, g and b must not already be multiplied by a: half-transparent
// red is 255, 0, 0, 128.
inline Image Filled(int widthPx, int heightPx, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                    std::uint8_t a) {
  Image img = Image::Blank(widthPx, heightPx);
  for (int y = 0; y < heightPx; ++y) {
    for (int x = 0; x < widthPx; ++x) {
      std::uint8_t* p = img.At(x, y);
      p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
  }
  return img;
}

}  // namespace vell::toolkit::image
