// The renderer's texts and labels on real pixels: the default fonts, rendered offscreen on
// llvmpipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "internal/toolkit/fonts/fonts.hpp"
#include "internal/toolkit/gpu/gpu.hpp"
#include "internal/ui/render/render.hpp"
#include "internal/ui/render/render_testing.hpp"

namespace vell::render {
namespace {

namespace ops = toolkit::ops;
namespace image = toolkit::image;
using testing::Frame;

constexpr element::Color kInk{0, 0, 0, 255};

bool Dark(const std::uint8_t* px) { return std::max({px[0], px[1], px[2]}) < 160; }
bool Coloured(const std::uint8_t* px) {
  return std::max({px[0], px[1], px[2]}) - std::min({px[0], px[1], px[2]}) > 60;
}

struct Box {
  int minX, minY, maxX, maxY;  // inclusive
  bool Contains(int x, int y) const { return x >= minX && x <= maxX && y >= minY && y <= maxY; }
};

class RenderPixelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made once and never destroyed: tearing EGL down unloads the Mesa driver, whose own
    // allocations LeakSanitizer would then report as leaks it cannot name.
    static toolkit::gpu::Offscreen* target = [] {
      auto made = toolkit::gpu::Offscreen::Create(kWidthPx, kHeightPx);
      return made.Ok() ? std::move(made).Value().release() : nullptr;
    }();
    ASSERT_NE(target, nullptr) << "no offscreen target";
    offscreen = target;
  }
  image::Image Render() { return offscreen->Render(list); }

  static constexpr int kWidthPx = 400, kHeightPx = 120;
  toolkit::text::Shaper shp{toolkit::fonts::Default()};
  ops::OpList list;
  std::unique_ptr<Renderer> r = New(Theme{14}, &shp);
  toolkit::gpu::Offscreen* offscreen = nullptr;
};

TEST_F(RenderPixelTest, TextInkStaysInsideItsBox) {
  auto gtx = Frame(list, kWidthPx, kHeightPx);
  const unit::Px widthPx = r->ShapeText(gtx, "Hello, Vell", 14).Width;
  r->drawText(gtx, shp, "Hello, Vell", 14, 20, 10, kInk);
  const image::Image img = Render();
  // One line of 14 px text: its ink within the advance box and a line's height or so.
  const Box box{19, 10, 20 + static_cast<int>(widthPx) + 1, 10 + 21};
  int inside = 0, outside = 0;
  for (int y = 0; y < img.Height; ++y) {
    for (int x = 0; x < img.Width; ++x) {
      if (!Dark(img.At(x, y))) continue;
      (box.Contains(x, y) ? inside : outside)++;
    }
  }
  EXPECT_GT(inside, 40);
  EXPECT_EQ(outside, 0);
}

TEST_F(RenderPixelTest, EmptyShapedTextShowsNothing) {
  auto gtx = Frame(list, kWidthPx, kHeightPx);
  const shaper::ShapedText st = r->ShapeText(gtx, "", 14);
  EXPECT_EQ(st.Width, 0);
  r->DrawShapedText(gtx, st, 20, 10, kInk);
  ASSERT_FALSE(list.Ops().empty());
  const image::Image img = Render();
  EXPECT_TRUE(std::all_of(img.Pixels.begin(), img.Pixels.end(),
                          [](std::uint8_t channel) { return channel == 255; }));
}

TEST_F(RenderPixelTest, EmojiKeepsItsOwnColours) {
  r->drawText(Frame(list, kWidthPx, kHeightPx), shp, "🔍", 14, 10, 10, kInk);
  const image::Image img = Render();
  int coloured = 0;
  for (int y = 0; y < img.Height; ++y) {
    for (int x = 0; x < img.Width; ++x) coloured += Coloured(img.At(x, y)) ? 1 : 0;
  }
  EXPECT_GT(coloured, 5);
}

TEST_F(RenderPixelTest, SameTextInTheNextFrameGivesTheSamePixels) {
  auto draw = [&] {
    list.Reset();
    r->drawText(Frame(list, kWidthPx, kHeightPx), shp, "Edit ⎘ ⚠ 🔍 done", 14, 12.5f, 20, kInk);
    return Render();
  };
  const image::Image first = draw();
  const image::Image second = draw();
  EXPECT_TRUE(first.Pixels == second.Pixels);
}

TEST_F(RenderPixelTest, LineDrawnInBatchesLooksExactlyLikeOneRun) {
  const std::string text = "The quick brown fox jumps over the lazy dog; pack my box with liquor!";
  ASSERT_EQ(text.size(), 69u);
  const std::string line = text + ".";  // 70 glyphs, one a character
  auto gtx = Frame(list, kWidthPx, kHeightPx);
  r->drawText(gtx, shp, line, 12, 4, 30, kInk);
  const std::size_t batches = testing::LinesStarting(list, "transform (").size();
  const image::Image batched = Render();

  list.Reset();
  shp.Layout(shaper::LineLayout(gtx, 12, shaper::kMaxLineWidthPx), line);
  std::vector<toolkit::text::Glyph> glyphs;
  toolkit::text::Glyph g;
  while (shp.NextGlyph(g)) glyphs.push_back(g);
  ASSERT_EQ(glyphs.size(), 70u);
  ops::Recording macro = list.Record();
  r->drawLine(gtx, shp, glyphs, r->toPx(4), r->toPx(30), kInk);
  list.Add(macro.Stop());
  const image::Image oneRun = Render();

  EXPECT_EQ(batches, 3u);
  EXPECT_TRUE(batched.Pixels == oneRun.Pixels);
}

TEST_F(RenderPixelTest, LabelWiderThanTheFrameWrapsOntoMoreLines) {
  auto gtx = Frame(list, 120, kHeightPx);
  r->drawLabel(gtx,
               element::Label("", {0, 0, 0, 0}, true, "the quick brown fox jumps over the dog",
                              element::TextAlign::AlignStart, 0, kInk, false),
               testing::Constraints(gtx));
  const image::Image img = Render();
  int firstLine = 0, laterLines = 0, beyondFrame = 0;
  for (int y = 0; y < img.Height; ++y) {
    for (int x = 0; x < img.Width; ++x) {
      if (!Dark(img.At(x, y))) continue;
      if (x >= 122) ++beyondFrame;
      (y < 20 ? firstLine : laterLines)++;
    }
  }
  EXPECT_GT(firstLine, 20);
  EXPECT_GT(laterLines, 20);
  EXPECT_EQ(beyondFrame, 0);
}

// The status bar's name in other scripts: what the name adds to the bar is found as the
// pixels that change against the same bar with an empty name.
class StatusBarNamePixelTest : public RenderPixelTest {
 protected:
  static constexpr Box kBar{10, 10, 379, 89};
  image::Image Bar(const std::string& name) {
    list.Reset();
    auto gtx = Frame(list, kWidthPx, kHeightPx);
    r->drawStatusBar(
        gtx,
        element::StatusBar("", {10, 10, 370, 80}, true, name, {"cut"}, {"search"}, false, true),
        testing::Constraints(gtx));
    return Render();
  }
  // The box around every pixel where `a` and `b` differ, and how many do.
  static std::pair<Box, int> Changed(const image::Image& a, const image::Image& b) {
    Box box{kWidthPx, kHeightPx, -1, -1};
    int count = 0;
    for (int y = 0; y < a.Height; ++y) {
      for (int x = 0; x < a.Width; ++x) {
        if (std::equal(a.At(x, y), a.At(x, y) + 4, b.At(x, y))) continue;
        ++count;
        box = {std::min(box.minX, x), std::min(box.minY, y), std::max(box.maxX, x),
               std::max(box.maxY, y)};
      }
    }
    return {box, count};
  }
};

// Marks above and below the letters (Devanagari vowel signs, Thai tone marks) are drawn
// whole: the name's ink, drawn once without the bar's clip, lies inside the bar, and the bar
// shows all of it.
TEST_F(StatusBarNamePixelTest, DevanagariAndThaiMarksStayInsideTheBar) {
  const image::Image empty = Bar("");
  const Box latin = Changed(Bar("Hindi_list.txt"), empty).first;
  for (const std::string name : {"हिन्दी_सूची_कृपया.txt", "ไฟล์ที่สำคัญ_ปู่ฤๅษี.txt"}) {
    SCOPED_TRACE(name);
    const auto [inBar, count] = Changed(Bar(name), empty);
    EXPECT_GT(count, 200);

    // The same text at the same place, short enough to be drawn whole, with nothing around it.
    list.Reset();
    r->drawText(Frame(list, kWidthPx, kHeightPx), shp, name, 14, 46, 12, kInk);
    const image::Image alone = Render();
    image::Image white = alone;
    std::fill(white.Pixels.begin(), white.Pixels.end(), std::uint8_t{255});
    const auto [unclipped, aloneCount] = Changed(alone, white);
    EXPECT_GE(unclipped.minY, kBar.minY + 1);  // clear of the bar's edges
    EXPECT_LE(unclipped.maxY, kBar.maxY - 1);
    EXPECT_EQ(unclipped.minY, inBar.minY);  // nothing cut off above or below
    EXPECT_EQ(unclipped.maxY, inBar.maxY);
    EXPECT_EQ(unclipped.minX, inBar.minX);
    EXPECT_EQ(unclipped.maxX, inBar.maxX);
    // The marks make the name taller than a Latin one with ascenders and an underscore.
    EXPECT_GT(unclipped.maxY - unclipped.minY, latin.maxY - latin.minY);
  }
}

// A long Arabic or Chinese name, shortened, keeps its ink inside the room the bar gives
// the name: from after the cut icon to before the search item.
TEST_F(StatusBarNamePixelTest, ShortenedArabicAndChineseStayInsideTheNameBox) {
  const image::Image empty = Bar("");
  for (const std::string name : {"ملف_التقرير_السنوي_النهائي_للمراجعة_والتدقيق_قبل_الاجتماع.txt",
                                 "这是一个非常长的文件名它不能放进状态栏里面所以需要缩短.txt"}) {
    SCOPED_TRACE(name);
    const auto [ink, count] = Changed(Bar(name), empty);
    EXPECT_GT(count, 300);
    // 370 - (28 + 46 for "search" + 12 + 16) = 268 px from x 46.
    EXPECT_GE(ink.minX, 46);
    EXPECT_LE(ink.maxX, 46 + 268 - 1);
    EXPECT_GT(ink.maxX, 46 + 200);  // the room is used, up to the "..."
    EXPECT_GE(ink.minY, kBar.minY + 1);
    EXPECT_LE(ink.maxY, kBar.maxY - 1);
  }
}

}  // namespace
}  // namespace vell::render
