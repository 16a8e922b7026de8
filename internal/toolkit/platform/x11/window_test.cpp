// What the window puts in its properties without a server: the icon's cardinals.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "internal/toolkit/platform/x11/window.hpp"

namespace vell::toolkit::platform::x11 {
namespace {

image::Image filled(int widthPx, int heightPx, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                    std::uint8_t a) {
  image::Image img = image::Image::Blank(widthPx, heightPx);
  for (int y = 0; y < heightPx; ++y) {
    for (int x = 0; x < widthPx; ++x) {
      std::uint8_t* p = img.At(x, y);
      p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
  }
  return img;
}

TEST(Icon, NetWmIconGivesEachSizeThenItsPixelsAsArgbUnpremultiplied) {
  image::Image first = filled(2, 1, 0x10, 0x20, 0x30, 0x80);
  first.At(1, 0)[0] = 0xff;  // the second pixel: (0xff, 0x20, 0x30, 0x80)
  const image::Image second = filled(1, 2, 0xaa, 0xbb, 0xcc, 0x00);

  EXPECT_EQ(NetWmIcon({first, second}),
            (std::vector<std::uint32_t>{2, 1, 0x80102030, 0x80ff2030,  //
                                        1, 2, 0x00aabbcc, 0x00aabbcc}));
  EXPECT_TRUE(NetWmIcon({}).empty());
}

}  // namespace
}  // namespace vell::toolkit::platform::x11
