// The bottom bar on its ops, with a scripted shaper (10 px a byte, baseline 12) so every
// placement is exact: background, text line from the frame's bottom, alignments.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/ui/render/render.hpp"
#include "internal/ui/render/render_testing.hpp"
#include "internal/ui/shaper/testing/scripted_shaper.hpp"

namespace vell::render {
namespace {

namespace ops = toolkit::ops;
using element::BarAlignment;
using testing::Frame;

std::string At(unit::Px x, unit::Px y) {
  return "transform (" + std::to_string(x) + "," + std::to_string(y) + ")";
}

struct BottomCase {
  const char* name;
  float scale;
  element::Region region;
  std::int64_t maxX, maxY;
  bool wordWrap;
  BarAlignment cursorAlign, byteAlign, wrapAlign;
  std::string background;
  std::vector<std::string> placed;  // cursor, byte position, wrap text
  float advancePx;                  // of every scripted glyph
};

class BottomBarTest : public ::testing::TestWithParam<BottomCase> {
 protected:
  shaper::testing::ScriptedShaper shp;
  ops::OpList list;
  std::unique_ptr<Renderer> r = New(Theme{14}, &shp);
};

TEST_P(BottomBarTest, PlacesTheThreeTexts) {
  const BottomCase& c = GetParam();
  r->SetScale(c.scale);
  shp.Advances = {toolkit::Fixed::FromRaw(static_cast<std::int32_t>(c.advancePx * 64))};
  auto gtx = Frame(list, c.maxX, c.maxY, c.scale);
  // At 10 px a glyph "Ln 47, Col 12" is 130 px, "1024 / 50000" 120 px, "Wrap:On" 70 px,
  // "Wrap:Off" 80 px.
  r->drawBottomBar(gtx,
                   element::BottomBar("", c.region, true, "Ln 47, Col 12", c.cursorAlign,
                                      "1024 / 50000", c.byteAlign, c.wordWrap, c.wrapAlign),
                   testing::Constraints(gtx));
  const std::vector<std::string> lines = testing::Listing(list);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], c.background);
  EXPECT_EQ(lines[1], "color (230,230,230,255)");
  EXPECT_EQ(lines[2], "paint");
  EXPECT_EQ(lines[3], "clip.pop") << "the texts are not clipped to the bar";
  EXPECT_EQ(testing::LinesStarting(list, "transform ("), c.placed);
  EXPECT_EQ(shp.Texts, (std::vector<std::string>{"Ln 47, Col 12", "1024 / 50000",
                                                 c.wordWrap ? "Wrap:On" : "Wrap:Off"}));
  for (const auto& p : shp.Params) EXPECT_EQ(p.MaxWidth, 1000);
}

constexpr auto L = BarAlignment::BarLeft;
constexpr auto C = BarAlignment::BarCenter;
constexpr auto R = BarAlignment::BarRight;

INSTANTIATE_TEST_SUITE_P(
    Cases, BottomBarTest,
    ::testing::Values(
        // The demonstration bar: drawYPx = 844 - 24 - 10 = 810, plus the baseline 12.
        BottomCase{"Demonstration",
                   1,
                   {10, 810, 370, 24},
                   390,
                   844,
                   true,
                   L,
                   C,
                   R,
                   "clip.rect (10,810)-(380,834)",
                   {At(18, 822), At(135, 822), At(302, 822)},
                   10},
        BottomCase{"WrapOff",
                   1,
                   {10, 810, 370, 24},
                   390,
                   844,
                   false,
                   L,
                   C,
                   R,
                   "clip.rect (10,810)-(380,834)",
                   {At(18, 822), At(135, 822), At(292, 822)},
                   10},
        // regXPx 15, barW 555, drawYPx 1215; byte at 15 + 277 - 60, wrap at 570 - (70 + 12).
        // Each goes to Dp and back: 232 / 1.5 * 1.5 and 488 / 1.5 * 1.5 land just above.
        BottomCase{"Scale1_5",
                   1.5f,
                   {10, 810, 370, 24},
                   585,
                   1266,
                   true,
                   L,
                   C,
                   R,
                   "clip.rect (15,1215)-(570,1251)",
                   {At(27, 1227), At(232, 1227), At(488, 1227)},
                   10},
        // At 1.45 each constant is converted on its own: the bar's 24 Dp are 34 px and the
        // margin's 10 are 14, so the line sits 48 above the frame's bottom (one converted sum,
        // toPx(34), would be 49): drawYPx = 1223 - 48 = 1175. regXPx 14, barW toPx(370) = 536,
        // inner margin toPx(8) = 11: byte position at 14 + 268 - 60, wrap at 550 - (70 + 11).
        BottomCase{"Scale1_45",
                   1.45f,
                   {10, 810, 370, 24},
                   565,
                   1223,
                   true,
                   L,
                   C,
                   R,
                   "clip.rect (14,1174)-(551,1209)",
                   {At(25, 1187), At(222, 1187), At(469, 1187)},
                   10},
        // The frame ends at 300: centred in [10, 300), the wrap text ends 8 before 300.
        BottomCase{"FrameNarrowerThanTheRegion",
                   1,
                   {10, 810, 370, 24},
                   300,
                   844,
                   true,
                   L,
                   C,
                   R,
                   "clip.rect (10,810)-(380,834)",
                   {At(18, 822), At(95, 822), At(222, 822)},
                   10},
        // barW = 5 - 10 = -5 halves to -2 (toward zero).
        BottomCase{"FrameEndsLeftOfTheRegion",
                   1,
                   {10, 810, 370, 24},
                   5,
                   844,
                   true,
                   L,
                   C,
                   R,
                   "clip.rect (10,810)-(380,834)",
                   {At(18, 822), At(-52, 822), At(-73, 822)},
                   10},
        // Background to toPx(381) = 381; the text line ends at 10 + 370 = 380.
        BottomCase{"FractionalRegion",
                   1,
                   {10.5f, 810, 370.5f, 24},
                   390,
                   844,
                   true,
                   L,
                   C,
                   R,
                   "clip.rect (10,810)-(381,834)",
                   {At(18, 822), At(135, 822), At(302, 822)},
                   10},
        // The text line follows the frame's bottom, not the region.
        BottomCase{"RegionAwayFromTheBottom",
                   1,
                   {10, 100, 370, 24},
                   390,
                   844,
                   true,
                   L,
                   C,
                   R,
                   "clip.rect (10,100)-(380,124)",
                   {At(18, 822), At(135, 822), At(302, 822)},
                   10},
        BottomCase{"OddWidths",
                   1,
                   {10, 810, 371, 24},
                   390,
                   844,
                   true,
                   L,
                   C,
                   R,
                   "clip.rect (10,810)-(381,834)",
                   {At(18, 822), At(135, 822), At(303, 822)},
                   10},
        // 4.25 px a glyph: "1024 / 50000" is 51 px and halves to 25 (centred at 10 + 185 - 25),
        // "Ln 47, Col 12" 55.25 (55), "Wrap:On" 29.75 (29, ending 8 before 380).
        BottomCase{"OddTextWidths",
                   1,
                   {10, 810, 370, 24},
                   390,
                   844,
                   true,
                   L,
                   C,
                   R,
                   "clip.rect (10,810)-(380,834)",
                   {At(18, 822), At(170, 822), At(343, 822)},
                   4.25f},
        // Alignments move each text: cursor right, byte position left, wrap centred.
        BottomCase{"Alignments",
                   1,
                   {10, 810, 370, 24},
                   390,
                   844,
                   true,
                   R,
                   L,
                   C,
                   "clip.rect (10,810)-(380,834)",
                   {At(242, 822), At(18, 822), At(160, 822)},
                   10}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vell::render
