// ShapeText and DrawShapedText: what they ask the shaper for, what they measure, and the
// ops a drawn text adds.
#include "internal/ui/shaper/shaper.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/toolkit/fonts/fonts.hpp"
#include "internal/ui/shaper/testing/scripted_shaper.hpp"

namespace vell::shaper {
namespace {

namespace ops = toolkit::ops;
using testing::ScriptedShaper;
using toolkit::Fixed;

// Uses one factor for both metric fields and borrows `list`, which has to outlive the returned
// context.
toolkit::frame::FrameContext Frame(ops::OpList& list, float pxPerSp = 1) {
  toolkit::frame::FrameContext gtx;
  gtx.Metric = {pxPerSp, pxPerSp};
  gtx.Ops = &list;
  return gtx;
}

std::vector<std::string> Listing(const ops::OpList& list) { return ops::Inspect(list); }

// `expectedRaw` is in 26.6 units, so whole pixels times 64.
struct EmCase {
  float pxPerSp, sizeSp;
  std::int32_t expectedRaw;
};

TEST(LineLayout, SizeIsRoundedToWholePixelsHalvesAwayFromZero) {
  // 1.5 × 13 = 19.5 goes up to 20, and −12.5 goes to −13 rather than −12; the 0 factor row shows
  // that 12 is then taken as pixels.
  const EmCase cases[] = {{2, 13, 26 * 64},     {1.5f, 13, 20 * 64}, {0, 12, 12 * 64},
                          {1, 14, 14 * 64},     {1.5f, 14, 21 * 64}, {1, 12.5f, 13 * 64},
                          {1, -12.5f, -13 * 64}};
  ops::OpList list;
  for (const EmCase& c : cases) {
    const toolkit::text::LayoutParams p = LineLayout(Frame(list, c.pxPerSp), c.sizeSp, 1000);
    EXPECT_EQ(p.PxPerEm.Raw(), c.expectedRaw) << c.pxPerSp << " x " << c.sizeSp;
    EXPECT_EQ(p.MaxWidth, 1000);
    EXPECT_EQ(p.MaxLines, 1);
    // From here on the checks cover fields LineLayout leaves alone, so a changed default would
    // show up here too.
    EXPECT_EQ(p.MinWidth, 0);
    EXPECT_TRUE(p.Truncator.empty());
    EXPECT_EQ(p.Alignment, toolkit::text::Alignment::Start);
    EXPECT_TRUE(p.Font.Typeface.empty());
    EXPECT_EQ(p.Font.Weight, toolkit::fonts::Weight::Normal);
    EXPECT_TRUE(p.Locale.Language.empty());
  }
}

TEST(LineLayout, AbsurdSizesSaturateInsteadOfOverflowing) {
  ops::OpList list;
  // Saturates at 33554431 px, whose raw value is still a positive int32.
  EXPECT_GT(LineLayout(Frame(list, 1e30f), 1e30f, 1000).PxPerEm.Raw(), 0);
  EXPECT_EQ(LineLayout(Frame(list), std::nanf(""), 1000).PxPerEm.Raw(), 0);
  EXPECT_EQ(LineLayout(Frame(list), 14, std::int64_t{1} << 40).MaxWidth, INT32_MAX);
}

TEST(ShapeText, EmptyStringIsAllZero) {
  ScriptedShaper shp;
  ops::OpList list;
  const ShapedText st = ShapeText(Frame(list), shp, "", 14);
  EXPECT_EQ(st.Width, 0);
  EXPECT_TRUE(st.PathSpec.Empty());
  EXPECT_TRUE(st.Bitmaps.Empty());
  EXPECT_EQ(st.FirstX.Raw(), 0);
  EXPECT_EQ(st.FirstY, 0);
  // ShapeText returns before asking for an outline when there are no glyphs, so no run is
  // recorded.
  EXPECT_TRUE(shp.ShapedRunSizes.empty());
}

TEST(ShapeText, WidthIsTheFloorOfTheSummedAdvances) {
  ScriptedShaper shp;
  // 50 + 32/64 and 50 + 31/64: 100 and 63/64 pixels in all, each advance above half a pixel.
  shp.Advances = {Fixed::FromRaw(50 * 64 + 32), Fixed::FromRaw(50 * 64 + 31)};
  ops::OpList list;
  const ShapedText st = ShapeText(Frame(list, 2), shp, "ab", 13);
  // Rounding the sum of 100 63/64 would give 101, so 100 pins the floor.
  EXPECT_EQ(st.Width, 100);
  EXPECT_EQ(shp.Params.back().PxPerEm.Raw(), 26 * 64);
  EXPECT_EQ(shp.Params.back().MaxWidth, kMaxLineWidthPx);
  EXPECT_EQ(shp.Texts.back(), "ab");
}

TEST(ShapeText, OneRunCoversEveryGlyphAndKeepsTheFirstGlyphsPosition) {
  ScriptedShaper shp;
  shp.BaselinePx = 17;
  ops::OpList list;
  // Forty glyphs are more than the 32 the renderer's drawText puts in a batch; ShapeText passes
  // them on as a single run.
  const ShapedText st = ShapeText(Frame(list), shp, std::string(40, 'x'), 14);
  EXPECT_EQ(shp.ShapedRunSizes, std::vector<std::size_t>{40});
  // The scripted shaper advances 10 px a byte, so 40 bytes make 400.
  EXPECT_EQ(st.Width, 400);
  EXPECT_EQ(st.FirstY, 17);
  EXPECT_EQ(st.FirstX.Raw(), 0);
  EXPECT_FALSE(st.PathSpec.Empty());
  EXPECT_TRUE(list.Ops().empty()) << "measuring adds nothing to the frame";
}

TEST(DrawShapedText, TranslatesByThePixelPositionPlusTheFirstGlyph) {
  // Built by hand, without a shaper: drawing reads only the first glyph's position, the path and
  // the bitmap call, so Width and Height can stay 0.
  ShapedText st;
  st.FirstX = Fixed::FromRaw(32);  // half a pixel
  st.FirstY = 17;
  st.PathSpec = ops::PathBuilder().MoveTo({0, 0}).LineTo({4, 0}).LineTo({4, -4}).Close().Build();
  ops::OpList list;
  // 5.3 × 2 is truncated to 10 before the half pixel is added.
  DrawShapedText(Frame(list), 2, st, 5.3f, 10, {1, 2, 3, 255});
  // x is 10 + 0.5 and y is 20 + 17. The macro's begin is op 0 and its six drawing ops are 1 to 6,
  // hence the closing call over [1,7).
  EXPECT_EQ(Listing(list),
            (std::vector<std::string>{"macro.begin", "  transform (10.5,37)", "  clip.path parts=1",
                                      "  color (1,2,3,255)", "  paint", "  clip.pop",
                                      "  transform.pop", "call [1,7)"}));
}

TEST(DrawShapedText, AddsTheBitmapCallInsideTheTransformWhenThereIsOne) {
  ops::OpList bitmaps;
  // Recorded in a list of its own, so the inner "call [1,2)" expected below indexes `bitmaps`, not
  // `list`; `bitmaps` has to stay alive while the call is in use.
  auto rec = bitmaps.Record();
  bitmaps.Paint();
  ShapedText st;
  st.Bitmaps = rec.Stop();
  ops::OpList list;
  DrawShapedText(Frame(list), 1, st, 0, 0, {0, 0, 0, 255});
  // The bitmap call must sit between "clip.pop" and "transform.pop": outside the clip, inside the
  // offset. The empty path still gets its clip, with 0 parts, and its paint.
  EXPECT_EQ(Listing(list),
            (std::vector<std::string>{"macro.begin", "  transform (0,0)", "  clip.path parts=0",
                                      "  color (0,0,0,255)", "  paint", "  clip.pop",
                                      "  call [1,2)", "  transform.pop", "call [1,8)"}));
}

TEST(ShapeText, RealShaperMeasuresFromItsGlyphs) {
  // With real fonts the checks are relations and bounds, not exact pixel values.
  toolkit::text::Shaper shp(toolkit::fonts::Default());
  ops::OpList list;
  const ShapedText narrow = ShapeText(Frame(list), shp, "ii", 14);
  const ShapedText wide = ShapeText(Frame(list), shp, "WWWW", 14);
  EXPECT_GT(narrow.Width, 0);
  // Four glyphs against two would be exactly twice as wide if every advance were equal; being
  // wider than that shows each glyph's own advance is summed.
  EXPECT_GT(wide.Width, 2 * narrow.Width);
  EXPECT_GT(wide.FirstY, 0);
  // Wider than 1000 pixels: cut by the shaper to fit, ending with its "…".
  const ShapedText cut = ShapeText(Frame(list), shp, std::string(400, 'W'), 14);
  EXPECT_LE(cut.Width, kMaxLineWidthPx);
  // The line can only end at a glyph boundary, so it may fall short of the limit; 40 px is the
  // slack allowed for that.
  EXPECT_GT(cut.Width, kMaxLineWidthPx - 40);
}

// Eight sentences, about 2500 px: the line keeps three and "The quick br", then "…" (992 px
// in all); the outline has a part for each of its 118 letters and stops and the "…", none
// for its spaces.
TEST(ShapeText, LongMultiWordTextIsCutMidWordAt1000Px) {
  toolkit::text::Shaper shp(toolkit::fonts::Default());
  ops::OpList list;
  std::string text;
  // Each round adds 45 characters, trailing space included, for 360 in all.
  for (int i = 0; i < 8; ++i) text += "The quick brown fox jumps over the lazy dog. ";
  const ShapedText cut = ShapeText(Frame(list), shp, text, 14);
  // Exact for the default fonts at this size, so a change to the fonts or to how the shaper cuts
  // lines moves both numbers.
  EXPECT_EQ(cut.Width, 992);
  // A sentence has 35 letters and a stop, so three give 108; "The quick br" adds 10 and the "…"
  // one more: 119.
  EXPECT_EQ(cut.PathSpec.Parts().size(), 119u);
}

}  // namespace
}  // namespace vell::shaper
