// The icon as the window carries it: PNGs decoded, broken ones left out.
#include "internal/toolkit/window/identity.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "internal/toolkit/image/image.hpp"
#include "internal/toolkit/image/image_testing.hpp"

namespace vell::toolkit::window::identity {
namespace {

using image::Filled;

std::vector<std::byte> png(const image::Image& img) {
  auto encoded = image::EncodePng(img);
  // A fatal ASSERT cannot be used in a function that returns a value, so a failed encode goes on
  // to yield no bytes.
  EXPECT_TRUE(encoded.Ok());
  return encoded.Ok() ? encoded.Value() : std::vector<std::byte>{};
}

TEST(Icon, EveryPngThatDecodesIsKeptInOrderAndTheRestLeftOut) {
  const std::vector<std::byte> small = png(Filled(16, 16, 1, 2, 3, 255));
  const std::vector<std::byte> large = png(Filled(32, 32, 4, 5, 6, 255));
  std::vector<std::byte> truncated = large;
  // Half the bytes still start with the PNG signature, unlike notPng, so the decoder has to notice
  // the missing rest.
  truncated.resize(truncated.size() / 2);
  const std::vector<std::byte> notPng(64, std::byte{7});

  // The broken inputs sit between and after the good ones: decoding must carry on past each
  // failure, keeping 2 of 5.
  const auto images = Decode(Icon{{small, notPng, truncated, large, {}}});
  ASSERT_EQ(images->size(), 2u);
  EXPECT_EQ((*images)[0].Width, 16);
  EXPECT_EQ((*images)[1].Width, 32);
  EXPECT_EQ((*images)[1].At(31, 31)[0], 4);
}

}  // namespace
}  // namespace vell::toolkit::window::identity
