// Lengths: Dp (density-independent, the unit of all element geometry) and Px (device pixels).
#pragma once

#include <cstdint>

namespace vell::unit {

using Dp = float;
using Px = std::int64_t;

// dp × scale as a 32-bit float product, truncated toward zero. A product that is not a number
// gives 0; one outside the int64_t range saturates to its nearest limit.
Px ToPx(Dp dp, float scale);

// The 32-bit float nearest to px, divided by scale in 32-bit float (scale 0 gives an infinity).
Dp ToDp(Px px, float scale);

}  // namespace vell::unit
