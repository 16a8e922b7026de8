// Area-filter resampling at ratios that are not whole: each target pixel weighs the source
// pixels by how much of them it covers, the partly covered first one included.
#include "internal/ui/render/scale_image.hpp"

#include <gtest/gtest.h>

#include <map>

namespace vell::render {
namespace {

TEST(ScaleImage, WeighsPartlyCoveredPixelsAtFractionalRatios) {
  // Alpha rises 5 a column, red 5 a row; green is the same everywhere.
  toolkit::image::Image src = toolkit::image::Image::Blank(48, 48);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      std::uint8_t* px = src.At(x, y);
      px[0] = static_cast<std::uint8_t>(5 * y);
      px[1] = 100;
      px[3] = static_cast<std::uint8_t>(5 * x);
    }
  }
  const toolkit::image::Image dst = ScaleImage(src, 20, 21);
  ASSERT_EQ(dst.Width, 20);
  ASSERT_EQ(dst.Height, 21);
  // 48 → 20: 2.4 columns each. Column 1 covers 0.6 of column 2, all of 3 and 0.8 of 4:
  // (0.6 × 10 + 15 + 0.8 × 20) / 2.4 = 15.42.
  const std::map<int, int> alphaOfColumn = {{0, 4}, {1, 15}, {9, 111}, {19, 231}};
  // 48 → 21: 16/7 rows each. Row 1 covers 5/7 of row 2, all of 3 and 4/7 of 4: red 14.69;
  // row 2 covers 3/7 of row 4: 25.94; the last row 2/7 of row 45: 231.56.
  const std::map<int, int> redOfRow = {{0, 3}, {1, 15}, {2, 26}, {20, 232}};
  for (const auto& [x, alpha] : alphaOfColumn) {
    for (const auto& [y, red] : redOfRow) {
      const std::uint8_t* px = dst.At(x, y);
      EXPECT_EQ(px[0], red) << x << "," << y;
      EXPECT_EQ(px[1], 100) << x << "," << y;
      EXPECT_EQ(px[2], 0) << x << "," << y;
      EXPECT_EQ(px[3], alpha) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace vell::render
