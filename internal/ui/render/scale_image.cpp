// Area-filter resampling of RGBA8 images.
#include "internal/ui/render/scale_image.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vell::render {
namespace {

// Works out the overlaps once per axis, then combines a row weight and a column weight for each
// source pixel under a target pixel. ScaleImage sums alpha-weighted colour through these taps and
// rounds the totals to bytes at the end.
struct Tap {
  int index;
  double weight;
};

// For each target pixel along one axis, the source pixels it covers and by how much,
// weights summing to 1.
std::vector<std::vector<Tap>> AxisTaps(int srcLength, int dstLength) {
  std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(dstLength));
  const double step = static_cast<double>(srcLength) / dstLength;
  for (int d = 0; d < dstLength; ++d) {
    const double begin = d * step, end = (d + 1) * step;
    // For 48 to 20 the step is 2.4, so target 1 spans 2.4 to 4.8 and takes 0.6, 1 and 0.8 of
    // pixels 2, 3 and 4.
    for (int s = static_cast<int>(std::floor(begin)); s < srcLength && s < end; ++s) {
      const double overlap = std::min(end, s + 1.0) - std::max(begin, static_cast<double>(s));
      if (overlap > 0) taps[static_cast<std::size_t>(d)].push_back({s, overlap / step});
    }
  }
  return taps;
}

std::uint8_t ToByte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

toolkit::image::Image ScaleImage(const toolkit::image::Image& src, int widthPx, int heightPx) {
  toolkit::image::Image dst = toolkit::image::Image::Blank(widthPx, heightPx);
  if (src.Width <= 0 || src.Height <= 0) return dst;
  const auto xTaps = AxisTaps(src.Width, widthPx);
  const auto yTaps = AxisTaps(src.Height, heightPx);
  for (int y = 0; y < heightPx; ++y) {
    for (int x = 0; x < widthPx; ++x) {
      double r = 0, g = 0, b = 0, a = 0;
      for (const Tap& ty : yTaps[static_cast<std::size_t>(y)]) {
        for (const Tap& tx : xTaps[static_cast<std::size_t>(x)]) {
          const std::uint8_t* px = src.At(tx.index, ty.index);
          const double w = ty.weight * tx.weight * px[3];
          r += w * px[0];
          g += w * px[1];
          b += w * px[2];
          a += w;
        }
      }
      std::uint8_t* out = dst.At(x, y);
      out[3] = ToByte(a);
      // Dividing by the summed alpha undoes the weighting, and zero alpha would divide by zero.
      // Opaque red 200 averaged evenly with a transparent pixel stays 200, with alpha 127.5 stored
      // as 128.
      if (a > 0) {
        out[0] = ToByte(r / a);
        out[1] = ToByte(g / a);
        out[2] = ToByte(b / a);
      }
    }
  }
  return dst;
}

}  // namespace vell::render
