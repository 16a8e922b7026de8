// Conversions between Dp and Px with exact 32-bit float arithmetic.
#include "internal/ui/unit/unit.hpp"

#include <cfloat>
#include <cmath>
#include <limits>

namespace vell::unit {

// A product held in wider precision (x87) would round differently: ToPx(0.7, 10) must be 7, and
// the double product of the same operands is 6.99999988.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be evaluated in float precision");

Px ToPx(Dp dp, float scale) {
  const float productPx = dp * scale;
  if (std::isnan(productPx)) {
    return 0;
  }
  // 2^63 is exactly representable as a float; every float below it, and every float from -2^63
  // upwards, converts to int64_t without overflow.
  constexpr float twoTo63 = 9223372036854775808.0f;
  if (productPx >= twoTo63) {
    return std::numeric_limits<Px>::max();
  }
  if (productPx < -twoTo63) {
    return std::numeric_limits<Px>::min();
  }
  return static_cast<Px>(productPx);
}

Dp ToDp(Px px, float scale) {
  const float pixelCount = static_cast<float>(px);
  return pixelCount / scale;
}

}  // namespace vell::unit
