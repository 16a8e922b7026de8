// ToPx and ToDp: exact float products, truncation toward zero, saturation, no UB.
#include "internal/ui/unit/unit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vell::unit {
namespace {

struct ToPxCase {
  Dp dp;
  float scale;
  Px want;
};

TEST(ToPx, FloatProductTruncatedTowardZero) {
  constexpr Px maxPx = std::numeric_limits<Px>::max();
  constexpr Px minPx = std::numeric_limits<Px>::min();
  constexpr float inf = std::numeric_limits<float>::infinity();
  const ToPxCase cases[] = {
      {0.7f, 10, 7},  // the double product 6.99999988 would give 6
      {0.5f, 3, 1},
      {16, 2, 32},
      {10, 2.5f, 25},
      {10.3f, 2, 20},
      {-0.9f, 1, 0},
      {-1.5f, 1, -1},
      {0, 0, 0},
      {std::nanf(""), 1, 0},
      {inf, 0, 0},  // infinity × 0 is not a number
      {1e30f, 1e10f, maxPx},
      {-1e30f, 1e10f, minPx},
      {inf, 1, maxPx},
      {-inf, 1, minPx},
      {9223372036854775808.0f, 1, maxPx},                // 2^63: just out of range
      {-9223372036854775808.0f, 1, minPx},               // -2^63: the smallest int64_t itself
      {9223371487098961920.0f, 1, 9223371487098961920},  // the largest float below 2^63
  };
  for (const ToPxCase& c : cases) {
    EXPECT_EQ(ToPx(c.dp, c.scale), c.want) << "ToPx(" << c.dp << ", " << c.scale << ")";
  }
}

struct ToDpCase {
  Px px;
  float scale;
  Dp want;
};

TEST(ToDp, NearestFloatDividedByScale) {
  const ToDpCase cases[] = {
      {7, 2, 3.5f},
      {1, 3, 0.33333334f},
      {20, 2, 10},
      {(Px{1} << 24) + 1, 1, 16777216.0f},  // 2^24 + 1 has no float; ties go to even
      {-3, 2, -1.5f},
      {1, 0, std::numeric_limits<float>::infinity()},
  };
  for (const ToDpCase& c : cases) {
    EXPECT_EQ(ToDp(c.px, c.scale), c.want) << "ToDp(" << c.px << ", " << c.scale << ")";
  }
  EXPECT_TRUE(std::isnan(ToDp(0, 0)));
}

}  // namespace
}  // namespace vell::unit
