// Pixel arithmetic that saturates instead of overflowing: pixel values come from ToPx, which
// saturates at the ends of the int64 range for absurd sizes and scales.
#pragma once

#include <limits>

#include "internal/ui/unit/unit.hpp"

namespace vell::render {

inline constexpr unit::Px kMaxPx = std::numeric_limits<unit::Px>::max();
inline constexpr unit::Px kMinPx = std::numeric_limits<unit::Px>::min();

inline unit::Px AddPx(unit::Px a, unit::Px b) {
  unit::Px r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMaxPx : kMinPx;
  return r;
}

inline unit::Px SubPx(unit::Px a, unit::Px b) {
  unit::Px r = 0;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMaxPx : kMinPx;
  return r;
}

inline unit::Px MulPx(unit::Px a, unit::Px b) {
  unit::Px r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) == (b < 0) ? kMaxPx : kMinPx;
  return r;
}

}  // namespace vell::render
