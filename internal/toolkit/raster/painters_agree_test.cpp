// The CPU painter against the GL painter (offscreen on llvmpipe) on random operation lists:
// every channel the same, or one above where llvmpipe's blend rounds down (testing/compare.hpp
// says where and why).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "internal/toolkit/gpu/gpu.hpp"
#include "internal/toolkit/raster/raster.hpp"
#include "internal/toolkit/raster/testing/compare.hpp"
#include "internal/toolkit/raster/testing/random_ops.hpp"

namespace vell::toolkit::raster {
namespace {

TEST(PaintersAgree, OnRandomOpListsOverOpaqueAndTranslucentBackgrounds) {
  constexpr int kSizePx = 48, kLists = 600;
  auto gl = gpu::Offscreen::Create(kSizePx, kSizePx);
  ASSERT_TRUE(gl.Ok()) << gl.ErrorText();
  Offscreen cpu(kSizePx, kSizePx);
  const ops::Color backgrounds[] = {{255, 255, 255, 255}, {0, 0, 0, 0}, {30, 200, 90, 140}};

  std::mt19937 random(7);
  int pixelsApart = 0, listsApart = 0;
  for (int n = 0; n < kLists; ++n) {
    std::vector<std::uint8_t> bytes(64 + random() % 600);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    ops::OpList list;
    testing::DecodeOps(bytes, kSizePx, list);
    const ops::Color background = backgrounds[n % 3];
    const testing::Difference d =
        testing::Compare(gl.Value()->Render(list, background), cpu.Render(list, background));
    EXPECT_TRUE(d.WithinRounding()) << "list " << n << ": " << d.Describe();
    pixelsApart += d.Pixels;
    listsApart += d.Pixels > 0 ? 1 : 0;
  }
  // Measured here: 515 pixels apart in 76 lists of 2000, 0.011 % of the pixels.
  EXPECT_LE(pixelsApart, kLists * kSizePx * kSizePx / 1000)
      << pixelsApart << " pixels apart in " << listsApart << " lists";
  EXPECT_LT(listsApart, kLists / 10);
}

}  // namespace
}  // namespace vell::toolkit::raster
