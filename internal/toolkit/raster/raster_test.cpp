// The CPU painter on its own: no GL in the process, each pixel format in its byte order, the
// caller's buffer honoured, and its caches bounded. How it paints is tested with the GL
// painter's cases (gpu/painter_test.cpp) and against it (painters_agree_test.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "internal/toolkit/raster/mask_cache.hpp"
#include "internal/toolkit/raster/raster.hpp"

namespace vell::toolkit::raster {
namespace {

// Exercises the painter and the mask cache through small lists whose results can be worked out by
// hand. Square and Picture build the outlines and images, and the tests then read back pixels,
// frame statistics or cache results. Several tests depend on the order of their calls, because
// caches and the frame counter carry over from one Paint or Find to the next.
ops::Path Square(float left, float top, float side) {
  return ops::PathBuilder()
      .MoveTo({left, top})
      .LineTo({left + side, top})
      .LineTo({left + side, top + side})
      .LineTo({left, top + side})
      .Close()
      .Build();
}

// Stores the colour as given, not premultiplied, since the painter's image cache does that
// multiplication itself.
std::shared_ptr<image::Image> Picture(int width, int height, ops::Color c) {
  auto img = std::make_shared<image::Image>(image::Image::Blank(width, height));
  for (std::size_t i = 0; i < img->Pixels.size(); i += 4) {
    img->Pixels[i] = c.R, img->Pixels[i + 1] = c.G, img->Pixels[i + 2] = c.B;
    img->Pixels[i + 3] = c.A;
  }
  return img;
}

// Paints first and inspects the process afterwards, so that a library loaded lazily during
// painting would show up as well.
TEST(CpuPainter, LoadsNoGlLibrary) {
  ops::OpList list;
  ops::ClipToken text = list.PushClip(Square(2.3f, 1.6f, 9));
  list.SetColor({20, 40, 60, 200});
  list.Paint();
  text.Pop();
  list.SetImage(Picture(4, 4, {200, 10, 10, 128}));
  list.Paint();
  std::vector<std::uint32_t> pixels(32 * 32);
  Painter painter;
  painter.Paint(list, Target{pixels.data(), 32, 32, 32 * 4, Format::Xrgb8888});
  // One rasterised mask proves that the outline path really ran before the mappings are searched.
  ASSERT_EQ(painter.LastStats().MasksRasterised, 1);

  std::ifstream maps("/proc/self/maps");
  std::string line;
  int lines = 0;
  while (std::getline(maps, line)) {
    ++lines;
    for (const char* gl : {"libGL", "libEGL", "libGLX", "libGLdispatch", "libglapi", "libepoxy",
                           "libgallium", "swrast", "llvmpipe", "_dri.so", "libLLVM"}) {
      EXPECT_EQ(line.find(gl), std::string::npos) << line;
    }
  }
  // Without this check, a maps file that could not be opened would give no lines and the test
  // would pass having looked at nothing.
  EXPECT_GT(lines, 10) << "the mappings were read";
}

// One frame of 4 × 2 pixels: an opaque fill, a translucent fill and an image over white.
struct FormatCase {
  Format PixelFormat;
  // The bytes of a pixel that shows (r, g, b) opaquely.
  std::vector<std::uint8_t> (*Bytes)(std::uint8_t r, std::uint8_t g, std::uint8_t b);
};

// Plays one list into all three formats and compares single pixels. The two word formats share a
// byte order, so they share a lambda.
TEST(CpuPainter, PaintsEachFormatInItsByteOrder) {
  auto argb = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return std::vector<std::uint8_t>{b, g, r, 255};  // the word 0xFFRRGGBB, little-endian
  };
  auto rgba = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return std::vector<std::uint8_t>{r, g, b, 255};
  };
  ops::OpList list;
  ops::ClipToken left = list.PushClip(ops::Rect{0, 0, 2, 2});
  list.SetColor({10, 20, 30, 255});
  list.Paint();
  left.Pop();
  ops::ClipToken one = list.PushClip(ops::Rect{2, 0, 3, 1});
  list.SetColor({200, 100, 50, 128});  // (100, 50, 25) premultiplied, over 127/255 of white
  list.Paint();
  one.Pop();
  ops::TransformToken at = list.PushOffset({3, 0});
  list.SetImage(Picture(1, 1, {40, 80, 120, 255}));
  list.Paint();
  at.Pop();
  ops::TransformToken below = list.PushOffset({3, 1});
  list.SetImage(Picture(1, 1, {40, 80, 120, 128}));  // (20, 40, 60) premultiplied
  list.Paint();
  below.Pop();

  for (const FormatCase& c :
       {FormatCase{Format::Xrgb8888, argb}, FormatCase{Format::Argb8888, argb},
        FormatCase{Format::Rgba8, rgba}}) {
    SCOPED_TRACE(static_cast<int>(c.PixelFormat));
    constexpr int kStrideBytes = 24;  // 8 bytes past each row's 4 pixels, left alone
    // The 0xAB filler makes a write past a row's 16 bytes of pixels visible.
    std::vector<std::uint8_t> bytes(kStrideBytes * 2, 0xAB);
    Painter painter;
    painter.Paint(list, Target{bytes.data(), 4, 2, kStrideBytes, c.PixelFormat});
    auto pixel = [&](int x, int y) {
      const std::uint8_t* p = bytes.data() + y * kStrideBytes + x * 4;
      std::vector<std::uint8_t> got(p, p + 4);
      if (c.PixelFormat == Format::Xrgb8888) got[3] = 255;  // its top byte means nothing
      return got;
    };
    EXPECT_EQ(pixel(0, 0), c.Bytes(10, 20, 30));
    EXPECT_EQ(pixel(1, 1), c.Bytes(10, 20, 30));
    // White times 127/255 leaves 127 in each channel, so the sum is 100 + 127, 50 + 127 and 25 +
    // 127.
    EXPECT_EQ(pixel(2, 0), c.Bytes(227, 177, 152));
    // Nothing in the list covers this pixel, so it shows the default white background.
    EXPECT_EQ(pixel(2, 1), c.Bytes(255, 255, 255));
    EXPECT_EQ(pixel(3, 0), c.Bytes(40, 80, 120));
    // The premultiplied image over white gives 20 + 127, 40 + 127 and 60 + 127.
    EXPECT_EQ(pixel(3, 1), c.Bytes(147, 167, 187));
    for (int y = 0; y < 2; ++y) {
      // Bytes 16 to 23 of each row are the stride's padding and must keep their filler.
      for (int i = 16; i < kStrideBytes; ++i) EXPECT_EQ(bytes[y * kStrideBytes + i], 0xAB);
    }
  }
}

// One painter serves three buffers in turn. The first two differ only in their address, so this
// fails if the painter keeps its pixman target without comparing the pixel pointer; the third
// changes the size and stride as well.
TEST(CpuPainter, PaintsIntoWhicheverBufferItIsGiven) {
  ops::OpList list;
  list.SetColor({255, 0, 0, 255});
  list.Paint();
  Painter painter;
  std::vector<std::uint32_t> first(8 * 8), second(8 * 8), larger(16 * 12);
  painter.Paint(list, Target{first.data(), 8, 8, 32, Format::Argb8888});
  painter.Paint(list, Target{second.data(), 8, 8, 32, Format::Argb8888}, {0, 0, 255, 255});
  // With the list emptied, the last frame consists of the background fill alone.
  list.Reset();
  painter.Paint(list, Target{larger.data(), 16, 12, 64, Format::Argb8888}, {0, 255, 0, 255});
  for (std::uint32_t p : first) ASSERT_EQ(p, 0xFFFF0000u);
  for (std::uint32_t p : second) ASSERT_EQ(p, 0xFFFF0000u) << "red painted over the blue";
  for (std::uint32_t p : larger) ASSERT_EQ(p, 0xFF00FF00u) << "the background, everywhere";
}

TEST(CpuPainter, DropsImagesUnusedForAWhile) {
  std::shared_ptr<image::Image> picture = Picture(3, 3, {1, 2, 3, 255});
  // A weak reference watches the image's lifetime without prolonging it.
  std::weak_ptr<image::Image> held = picture;
  ops::OpList list;
  // Moving the pointer in leaves the test with no strong reference, so after the list is reset
  // only the painter's cache can keep the image alive.
  list.SetImage(std::move(picture));
  list.Paint();
  std::vector<std::uint32_t> pixels(4 * 4);
  const Target target{pixels.data(), 4, 4, 16, Format::Xrgb8888};
  Painter painter;
  painter.Paint(list, target);
  EXPECT_EQ(painter.LastStats().ImagesPremultiplied, 1);
  list.Reset();
  // The image was last used in frame 1 and this loop ends at frame 121. Pruning drops an entry
  // when 1 + 120 is less than the frame, which is not yet true at 121 but is at 122, the single
  // Paint after the loop.
  for (int frame = 0; frame < 120; ++frame) painter.Paint(list, target);
  EXPECT_FALSE(held.expired()) << "kept for 120 frames";
  painter.Paint(list, target);
  EXPECT_TRUE(held.expired());
}

TEST(MaskCache, StaysWithinItsBudgetAndStartsOverWhenFull) {
  MaskCache cache;
  std::vector<ops::Path> squares;
  // The sides run from 600 to 790 pixels. At a byte a pixel the masks come to more than 9 million
  // bytes, over twice the budget of 4,194,304, so the cache has to start over on the way.
  for (int i = 0; i < 20; ++i) squares.push_back(Square(0, 0, 600 + 10.0f * i));
  for (const ops::Path& square : squares) {
    const MaskCache::Mask* mask = nullptr;
    ASSERT_EQ(cache.Find(*square.Parts()[0].Shape, 1, 2, mask), MaskCache::Status::Rasterised);
    // The pointer difference recovers the square's index, so the third one expects 600 + 20 + 1
    // columns. The extra column holds the edge that the phase shifts past a whole pixel.
    EXPECT_EQ(mask->Box.Width, 600 + 10 * (&square - squares.data()) + 1) << "a quarter pixel over";
    EXPECT_LE(cache.Bytes(), MaskCache::kBudgetBytes);
  }
  const MaskCache::Mask* mask = nullptr;
  // The newest mask is stored after any clearing, so it is still held here.
  EXPECT_EQ(cache.Find(*squares.back().Parts()[0].Shape, 1, 2, mask), MaskCache::Status::Hit);
  EXPECT_EQ(cache.Find(*squares.front().Parts()[0].Shape, 1, 2, mask),
            MaskCache::Status::Rasterised)
      << "dropped when the cache started over";
  // The same outline was cached just above with phase 1, so only the horizontal phase can make
  // this a miss.
  EXPECT_EQ(cache.Find(*squares.front().Parts()[0].Shape, 0, 2, mask),
            MaskCache::Status::Rasterised)
      << "another phase is another mask";
}

}  // namespace
}  // namespace vell::toolkit::raster
