// Pixel by pixel, each channel premultiplied again.
#include "internal/toolkit/raster/testing/compare.hpp"

#include <algorithm>
#include <cassert>

namespace vell::toolkit::raster::testing {
namespace {

// Counts the pixels that differ between two images of one size and how far the CPU side strays
// either way. Both sides go through the same premultiplication, so colour hidden under zero alpha
// cannot count as a difference.
int Premultiplied(const std::uint8_t* p, int channel) {
  if (channel == 3) return p[3];
  // Adding 127 rounds to nearest: 200 at alpha 128 is 100.39 and gives 100.
  return (p[channel] * p[3] + 127) / 255;
}

}  // namespace

std::string Difference::Describe() const {
  if (Pixels == 0) return "the same pixels";
  return std::to_string(Pixels) + " pixels apart, the CPU's channels up to " +
         std::to_string(MostAbove) + " above and " + std::to_string(MostBelow) +
         " below the GL's; the first at (" + std::to_string(FirstX) + "," + std::to_string(FirstY) +
         ")";
}

Difference Compare(const image::Image& gl, const image::Image& cpu) {
  assert(gl.Width == cpu.Width && gl.Height == cpu.Height && "paintings of one size");
  Difference d;
  for (int y = 0; y < gl.Height; ++y) {
    for (int x = 0; x < gl.Width; ++x) {
      bool apart = false;
      for (int c = 0; c < 4; ++c) {
        const int gap = Premultiplied(cpu.At(x, y), c) - Premultiplied(gl.At(x, y), c);
        apart = apart || gap != 0;
        d.MostAbove = std::max(d.MostAbove, gap);
        d.MostBelow = std::max(d.MostBelow, -gap);
      }
      if (!apart) continue;
      // The old count is tested, so just the first differing pixel sets the position.
      if (d.Pixels++ == 0) d.FirstX = x, d.FirstY = y;
    }
  }
  return d;
}

}  // namespace vell::toolkit::raster::testing
