// Checks the compiled-in icon files: their PNG structure and that each is a black line
// drawing whose alpha alone carries the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "internal/toolkit/image/image.hpp"
#include "vell_icons.hpp"

namespace vell::icons {
namespace {

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Splits a PNG file into its chunks; false when the signature or a chunk length is wrong.
bool SplitChunks(std::span<const std::byte> file, std::vector<Chunk>& chunks) {
  static constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P',  'N',  'G',
                                                             '\r', '\n', 0x1a, '\n'};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  if (file.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), bytes)) {
    return false;
  }
  std::size_t pos = kSignature.size();
  while (pos + 12 <= file.size()) {
    const std::uint32_t length = BigEndian32(bytes + pos);
    if (pos + 12 + length > file.size()) return false;
    chunks.push_back({std::string(reinterpret_cast<const char*>(bytes + pos + 4), 4),
                      std::vector<std::uint8_t>(bytes + pos + 8, bytes + pos + 8 + length)});
    pos += 12 + length;
  }
  return pos == file.size();
}

class IconFile : public testing::TestWithParam<const char*> {};

TEST_P(IconFile, IsA48By48RgbaPngWithAWhiteBackgroundHint) {
  auto file = IconFS().Read(GetParam());
  ASSERT_TRUE(file.Ok()) << file.ErrorText();

  std::vector<Chunk> chunks;
  ASSERT_TRUE(SplitChunks(file.Value(), chunks));
  std::vector<std::string> types;
  for (const Chunk& c : chunks) types.push_back(c.type);
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "bKGD", "IDAT", "IEND"}));
  ASSERT_EQ(chunks.size(), 4u);

  const std::vector<std::uint8_t>& ihdr = chunks[0].data;
  ASSERT_EQ(ihdr.size(), 13u);
  EXPECT_EQ(BigEndian32(&ihdr[0]), 48u);
  EXPECT_EQ(BigEndian32(&ihdr[4]), 48u);
  EXPECT_EQ(ihdr[8], 8) << "bit depth";
  EXPECT_EQ(ihdr[9], 6) << "colour type: truecolour with alpha";
  EXPECT_EQ(ihdr[12], 0) << "interlace";
  // bKGD of a truecolour image: three 16-bit samples.
  EXPECT_EQ(chunks[1].data, (std::vector<std::uint8_t>{0, 255, 0, 255, 0, 255}));
}

TEST_P(IconFile, IsBlackEverywhereWithAlphaFromClearToOpaque) {
  auto file = IconFS().Read(GetParam());
  ASSERT_TRUE(file.Ok()) << file.ErrorText();
  auto img = toolkit::image::DecodePng(file.Value());
  ASSERT_TRUE(img.Ok()) << img.ErrorText();
  ASSERT_EQ(img.Value().Width, 48);
  ASSERT_EQ(img.Value().Height, 48);

  int minAlpha = 255, maxAlpha = 0, coloured = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      const std::uint8_t* px = img.Value().At(x, y);
      if (px[0] != 0 || px[1] != 0 || px[2] != 0) ++coloured;
      minAlpha = std::min<int>(minAlpha, px[3]);
      maxAlpha = std::max<int>(maxAlpha, px[3]);
    }
  }
  EXPECT_EQ(coloured, 0);
  EXPECT_EQ(minAlpha, 0);
  EXPECT_EQ(maxAlpha, 255);
}

// Each picture has a stroke where the other two have none: the back sheet's left edge of
// "copy", the pivot of "cut", the first text line of "paste".
TEST(Icons, EachFileHoldsItsOwnPicture) {
  const struct { int X, Y; } probes[] = {{7, 20}, {24, 20}, {24, 25}};
  const struct {
    const char* Path;
    std::array<int, 3> Alpha;  // at each probe
  } icons[] = {
      {"icons/copy.png", {255, 0, 0}},
      {"icons/cut.png", {0, 255, 0}},
      {"icons/paste.png", {0, 0, 255}},
  };
  for (const auto& icon : icons) {
    auto file = IconFS().Read(icon.Path);
    ASSERT_TRUE(file.Ok()) << file.ErrorText();
    auto img = toolkit::image::DecodePng(file.Value());
    ASSERT_TRUE(img.Ok()) << img.ErrorText();
    for (std::size_t i = 0; i < std::size(probes); ++i) {
      EXPECT_EQ(img.Value().At(probes[i].X, probes[i].Y)[3], icon.Alpha[i])
          << icon.Path << " at " << probes[i].X << "," << probes[i].Y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllIcons, IconFile,
                         testing::Values("icons/copy.png", "icons/cut.png", "icons/paste.png"));

}  // namespace
}  // namespace vell::icons
