// What the window puts in its properties without a server: the icon's cardinals.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "internal/toolkit/platform/x11/window.hpp"
#include "internal/toolkit/image/image_testing.hpp"

namespace vell::toolkit::platform::x11 {
namespace {

using image::Filled;

TEST(Icon, NetWmIconGivesEachSizeThenItsPixelsAsArgbUnpremultiplied) {
  image::Image first = Filled(2, 1, 0x10, 0x20, 0x30, 0x80);
  first.At(1, 0)[0] = 0xff;  // the second pixel: (0xff, 0x20, 0x30, 0x80)
  const image::Image second = Filled(1, 2, 0xaa, 0xbb, 0xcc, 0x00);

  EXPECT_EQ(NetWmIcon({first, second}),
            (std::vector<std::uint32_t>{2, 1, 0x80102030, 0x80ff2030,  //
                                        1, 2, 0x00aabbcc, 0x00aabbcc}));
  EXPECT_TRUE(NetWmIcon({}).empty());
}

}  // namespace
}  // namespace vell::toolkit::platform::x11
