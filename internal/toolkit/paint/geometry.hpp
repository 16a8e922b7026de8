// Whole-pixel geometry both painters place things with: rectangles of int64 pixels, and the
// float-to-pixel conversions that keep huge, infinite or NaN positions from overflowing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vell::toolkit::paint {

// Min inclusive, Max exclusive.
struct IntRect {
  std::int64_t MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  bool Empty() const { return MinX >= MaxX || MinY >= MaxY; }
  IntRect Intersect(const IntRect& o) const {
    return {std::max(MinX, o.MinX), std::max(MinY, o.MinY), std::min(MaxX, o.MaxX),
            std::min(MaxY, o.MaxY)};
  }
  friend bool operator==(const IntRect&, const IntRect&) = default;
};

// Whole pixels from float positions, clamped far outside any framebuffer so that huge or
// NaN coordinates cannot overflow the conversion (NaN goes to the low end).
inline std::int64_t WholePixels(double v) {
  constexpr double kLimitPx = 1 << 30;
  if (!(v > -kLimitPx)) return -static_cast<std::int64_t>(kLimitPx);
  if (v > kLimitPx) return static_cast<std::int64_t>(kLimitPx);
  return static_cast<std::int64_t>(v);
}

// Rectangle edges plus a translation, saturating instead of overflowing.
inline std::int64_t ShiftPx(std::int64_t edge, std::int64_t by) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(edge, by, &sum)) return sum;
  return by > 0 ? std::numeric_limits<std::int64_t>::max()
                : std::numeric_limits<std::int64_t>::min();
}

inline std::int64_t FloorPx(float v) { return WholePixels(std::floor(static_cast<double>(v))); }
inline std::int64_t CeilPx(float v) { return WholePixels(std::ceil(static_cast<double>(v))); }
inline std::int64_t RoundToPixel(float v) { return FloorPx(v + 0.5f); }

// An 8-bit channel times an 8-bit alpha, rounded to nearest.
inline std::uint8_t Premultiply(std::uint8_t channel, std::uint8_t alpha) {
  return static_cast<std::uint8_t>((unsigned{channel} * alpha + 127) / 255);
}

}  // namespace vell::toolkit::paint
