// The renderer's text primitives on a scripted shaper: what they lay out, where the cut
// falls, and how glyph runs are batched into ops.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "internal/ui/render/render.hpp"
#include "internal/ui/render/render_testing.hpp"
#include "internal/ui/render/shorten.hpp"
#include "internal/ui/shaper/testing/scripted_shaper.hpp"

namespace vell::render {
namespace {

namespace ops = toolkit::ops;
using testing::Frame;
using testing::Listing;

constexpr element::Color kInk{0, 0, 0, 255};

class TextDrawTest : public ::testing::Test {
 protected:
  shaper::testing::ScriptedShaper shp;  // 10 px a byte
  ops::OpList list;
  std::unique_ptr<Renderer> r = New(Theme{14}, &shp);
};

struct CutCase {
  const char* text;
  std::int64_t availableWidth, spaceForText;
  const char* drawn;
};

TEST_F(TextDrawTest, TruncatedTextKeepsThePrefixBeforeTheLastGlyphThatFits) {
  // Cumulative widths 10, 20, 30, 40, 50, 60.
  const CutCase cases[] = {
      {"abcdef", 45, 25, "a..."},       // widths[1] = 20 fits: the glyph tested is left out
      {"abcdef", 45, 100, "abcde..."},  // even the last fits: all but it
      {"abcdef", 45, 5, "abcdef"},      // nothing fits: drawn as laid out
      {"abcdef", 45, 10, "..."},        // only the first fits
      {"abcdef", 45, 20, "a..."},       // an entry equal to the space fits
      {"abcdef", 60, 25, "abcdef"},     // exactly as wide as the room: not cut
      {"abcdef", 59, 25, "a..."},
      {"", 0, 25, ""},
      // é is two bytes (two glyphs here): a cut inside it moves back to where it starts.
      {"a\xC3\xA9"
       "bc",
       45, 35, "a..."},
      {"a\xC3\xA9"
       "bc",
       45, 45, "a\xC3\xA9..."},
  };
  for (const CutCase& c : cases) {
    shp.Texts.clear();
    shp.Params.clear();
    list.Reset();
    r->drawTruncatedText(Frame(list, 390, 844, 2), shp, c.text, 13, 0, 0, c.availableWidth,
                         c.spaceForText, kInk);
    ASSERT_EQ(shp.Texts.size(), 2u) << c.text;
    EXPECT_EQ(shp.Texts[0], c.text);
    EXPECT_EQ(shp.Texts[1], c.drawn)
        << c.text << " in " << c.availableWidth << "/" << c.spaceForText;
    for (const auto& p : shp.Params) {
      EXPECT_EQ(p.MaxWidth, c.availableWidth);
      EXPECT_EQ(p.MaxLines, 1);
      EXPECT_EQ(p.PxPerEm.Raw(), 26 * 64);
    }
  }
}

TEST(ShortenToFit, NeverCutsPastTheEndOfTheText) {
  const std::vector<MeasuredGlyph> glyphs = {{10, 0}, {20, 1}, {30, 7}};
  EXPECT_EQ(shortenToFit("ab", glyphs, 30), "ab...");
  EXPECT_EQ(shortenToFit("ab", glyphs, 20), "a...");
  EXPECT_EQ(shortenToFit("ab", glyphs, 9), std::nullopt);
  EXPECT_EQ(shortenToFit("ab", {}, 100), std::nullopt);
}

TEST_F(TextDrawTest, DrawTextLaysOutOneLineAtMost1000PxWide) {
  r->drawText(Frame(list, 390, 844, 1.5f), shp, "hi", 13, 0, 0, kInk);
  ASSERT_EQ(shp.Params.size(), 1u);
  EXPECT_EQ(shp.Params[0].MaxWidth, 1000);
  EXPECT_EQ(shp.Params[0].PxPerEm.Raw(), 20 * 64);  // 19.5 rounds away from zero
  EXPECT_EQ(Listing(list), (std::vector<std::string>{
                               "macro.begin", "transform (0,12)", "clip.path parts=1",
                               "color (0,0,0,255)", "paint", "clip.pop", "transform.pop", "call"}));
}

TEST_F(TextDrawTest, LongLinesAreDrawnInBatchesOf32FromTheSameOrigin) {
  r->SetScale(2);
  r->drawText(Frame(list), shp, std::string(70, 'x'), 14, 5.3f, 10, kInk);
  EXPECT_EQ(shp.ShapedRunSizes, (std::vector<std::size_t>{32, 32, 6}));
  // Each batch is placed by its own first glyph: x 10 + 0, 320, 640; y 20 + baseline 12.
  EXPECT_EQ(
      testing::LinesStarting(list, "transform ("),
      (std::vector<std::string>{"transform (10,32)", "transform (330,32)", "transform (650,32)"}));
  // One macro holds them all and its call follows it.
  const std::vector<std::string> lines = ops::Inspect(list);
  EXPECT_EQ(lines.front(), "macro.begin");
  EXPECT_EQ(lines.back().rfind("call [1,", 0), 0u);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "macro.begin"), 1);
}

TEST_F(TextDrawTest, ColourGlyphInALaterBatchIsDrawnByThatBatchsBitmapCall) {
  shp.ColourBytes = "@";
  std::string text(40, 'x');
  text[35] = '@';
  r->drawText(Frame(list), shp, text, 14, 0, 0, kInk);
  // The second batch (glyphs 32 to 39) starts at 320; the "@" is 30 px into it.
  const std::vector<std::string> batches = {"macro.begin",
                                            "transform (0,12)",
                                            "clip.path parts=1",
                                            "color (0,0,0,255)",
                                            "paint",
                                            "clip.pop",
                                            "transform.pop",
                                            "transform (320,12)",
                                            "clip.path parts=1",
                                            "color (0,0,0,255)",
                                            "paint",
                                            "clip.pop",
                                            "call",
                                            "transform.pop",
                                            "call"};
  EXPECT_EQ(Listing(list), batches);
  const auto& op = list.Ops()[12];
  ASSERT_TRUE(std::holds_alternative<ops::CallOp>(op));
  const ops::Call call = std::get<ops::CallOp>(op).Call;
  ASSERT_EQ(call.List(), &shp.BitmapOps());
  const std::vector<std::string> recorded = ops::Inspect(shp.BitmapOps());
  EXPECT_EQ(
      std::vector<std::string>(recorded.begin() + call.Begin(), recorded.begin() + call.End()),
      (std::vector<std::string>{"  transform (30,0)", "  paint", "  transform.pop"}));
}

TEST_F(TextDrawTest, ExactlyOneBatchFor32GlyphsAndNothingForNone) {
  r->drawText(Frame(list), shp, std::string(32, 'x'), 14, 0, 0, kInk);
  EXPECT_EQ(shp.ShapedRunSizes, std::vector<std::size_t>{32});
  list.Reset();
  r->drawLine(Frame(list), shp, {}, 0, 0, kInk);
  EXPECT_TRUE(list.Ops().empty());
}

TEST_F(TextDrawTest, ShapeAndDrawShapedTextUseTheRenderersShaperAndScale) {
  r->SetScale(2);
  const shaper::ShapedText st = r->ShapeText(Frame(list), "abc", 14);
  EXPECT_EQ(st.Width, 30);
  r->DrawShapedText(Frame(list), st, 5.3f, 10, kInk);
  EXPECT_EQ(testing::LinesStarting(list, "transform ("),
            std::vector<std::string>{"transform (10,32)"});
}

}  // namespace
}  // namespace vell::render
