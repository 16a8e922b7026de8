// Labels, lists and buttons on their ops, with a scripted shaper: placement at the region,
// text size, colour, weight and alignment, and list items stacked downwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "internal/ui/render/render.hpp"
#include "internal/ui/render/render_testing.hpp"
#include "internal/ui/shaper/testing/scripted_shaper.hpp"

namespace vell::render {
namespace {

namespace ops = toolkit::ops;
using element::TextAlign;
using testing::Frame;

// Draws labels, lists and buttons into an op list and checks two records of the result: what the
// scripted shaper was asked to lay out, and the listing of the ops. The fixture gives a test its
// own shaper, list and renderer, but within one test the records accumulate, so Params[1] belongs
// to the second text laid out. The shaper is declared before the renderer, which keeps a plain
// pointer to it and so is destroyed first.
class LabelsTest : public ::testing::Test {
 protected:
  void DrawLabel(element::Region region, float fontSize, TextAlign align = TextAlign::AlignStart,
                 element::Color color = {0, 0, 0, 255}, bool bold = false) {
    auto gtx = Frame(list);
    // The frame is new on each call but writes to the same list. It is 390 × 844 at scale 1 by
    // Frame's defaults, and the leftover widths and heights expected below come from that size.
    r->drawLabel(gtx, element::Label("", region, true, "hello", align, fontSize, color, bold),
                 testing::Constraints(gtx));
  }

  shaper::testing::ScriptedShaper shp;
  ops::OpList list;
  std::unique_ptr<Renderer> r = New(Theme{14}, &shp);
};

TEST_F(LabelsTest, FontSizeZeroMeansTheRenderersSize) {
  DrawLabel({0, 0, 0, 0}, 0);
  DrawLabel({0, 0, 0, 0}, 20);
  ASSERT_EQ(shp.Params.size(), 2u);
  // Raw counts sixty-fourths of a pixel: the theme's 14 gives 896, the explicit 20 gives 1280.
  EXPECT_EQ(shp.Params[0].PxPerEm.Raw(), 14 * 64);
  EXPECT_EQ(shp.Params[1].PxPerEm.Raw(), 20 * 64);
  EXPECT_EQ(shp.Texts, (std::vector<std::string>{"hello", "hello"}));
}

TEST_F(LabelsTest, DrawnAtTheRegionWithinWhatIsLeftOfTheFrame) {
  DrawLabel({100, 200, 50, 20}, 0);
  const std::vector<std::string> lines = testing::Listing(list);
  ASSERT_FALSE(lines.empty());
  // The region's transform must be the outermost pair: nothing is recorded before the move, and
  // nothing after it stays shifted.
  EXPECT_EQ(lines.front(), "transform (100,200)");
  EXPECT_EQ(lines.back(), "transform.pop");
  EXPECT_EQ(shp.Params[0].MaxWidth, 50);
  EXPECT_GT(std::count(lines.begin(), lines.end(), "paint"), 0);

  // Without a width the label may use the rest of the frame: 390 - 100.
  DrawLabel({100, 200, 0, 0}, 0);
  EXPECT_EQ(shp.Params[1].MaxWidth, 290);
}

TEST_F(LabelsTest, RegionOriginIsConvertedAtTheRenderersScale) {
  // The frame's own metric stays at 1, so the scaled offset can come from the renderer's scale
  // alone.
  r->SetScale(1.5f);
  DrawLabel({10.5f, 20, 0, 0}, 0);
  EXPECT_EQ(testing::Listing(list).front(), "transform (15,30)");  // 15.75 truncated
}

TEST_F(LabelsTest, ColourBoldAndAlignmentTakeEffect) {
  DrawLabel({0, 0, 120, 20}, 0, TextAlign::AlignCenter, {200, 10, 20, 255}, true);
  DrawLabel({0, 0, 120, 20}, 0, TextAlign::AlignEnd);
  ASSERT_EQ(shp.Params.size(), 2u);
  EXPECT_EQ(shp.Params[0].Font.Weight, toolkit::fonts::Weight::Bold);
  EXPECT_EQ(shp.Params[0].Alignment, toolkit::text::Alignment::Middle);
  EXPECT_EQ(shp.Params[0].MinWidth, 120) << "aligned within the region's width";
  EXPECT_EQ(shp.Params[1].Font.Weight, toolkit::fonts::Weight::Normal);
  EXPECT_EQ(shp.Params[1].Alignment, toolkit::text::Alignment::End);
  const auto colours = testing::LinesStarting(list, "color");
  ASSERT_FALSE(colours.empty());
  EXPECT_EQ(colours.front(), "color (200,10,20,255)");
}

TEST_F(LabelsTest, ZeroColourMeansTheThemesForegroundAndNoOtherDoes) {
  // Two rows differ from zero in a single channel: {0,0,1,0} would fail if alpha alone were tested
  // for zero, {0,0,0,1} if alpha were ignored.
  const struct {
    element::Color Given;
    const char* Painted;
  } cases[] = {
      {{0, 0, 0, 0}, "color (0,0,0,255)"},    // left at its zero value
      {{255, 0, 0, 0}, "color (255,0,0,0)"},  // transparent red stays transparent
      {{0, 0, 1, 0}, "color (0,0,1,0)"},
      {{0, 0, 0, 1}, "color (0,0,0,1)"},
      {{200, 10, 20, 255}, "color (200,10,20,255)"},
  };
  for (const auto& c : cases) {
    // Without the reset the listing would still hold the earlier cases' colours and could not
    // equal a single line.
    list.Reset();
    DrawLabel({0, 0, 120, 20}, 0, TextAlign::AlignStart, c.Given);
    EXPECT_EQ(testing::LinesStarting(list, "color"), std::vector<std::string>{c.Painted});
  }
}

// The scripted line is 14 px tall (ink from 0 to 14 below the region's top).
TEST_F(LabelsTest, ClippedToTheRegionsHeightWidenedByTheInkPastIt) {
  DrawLabel({100, 200, 50, 20}, 0);
  DrawLabel({100, 200, 50, 10}, 0);  // the line reaches 4 px below the region
  DrawLabel({100, 200, 50, 0}, 0);   // no height: the rest of the frame, 844 - 200
  // Rectangles are relative to the region's origin. The 14 px line fits in 20, so the first clip
  // is the region itself; in 10 it sticks out by 14 - 10 = 4, which is added on all four sides:
  // (0-4,0-4)-(50+4,10+4).
  EXPECT_EQ(testing::LinesStarting(list, "clip.rect"),
            (std::vector<std::string>{"clip.rect (0,0)-(50,20)", "clip.rect (-4,-4)-(54,14)",
                                      "clip.rect (0,0)-(50,644)"}));
}

TEST_F(LabelsTest, ListItemsStopAtTheRegionsBottom) {
  auto gtx = Frame(list);
  r->drawListView(
      gtx,
      element::ListView(
          "", {10, 40, 0, 30}, true,
          {{"one", "", false}, {"two", "", false}, {"three", "", false}, {"four", "", false}}, 0,
          1),
      testing::Constraints(gtx));
  // "three" starts at 28, inside the 30 px; "four" would start at 42. Each row's glyphs sit
  // on its baseline, 12 px down.
  EXPECT_EQ(shp.Texts, (std::vector<std::string>{"one", "two", "three"}));
  // Offsets are relative to the enclosing transform: the region's first, then for each of the
  // three rows its own offset and, inside it, the 12 px to the baseline, 1 + 3 × 2 = 7 in all.
  EXPECT_EQ(testing::LinesStarting(list, "transform ("),
            (std::vector<std::string>{"transform (10,40)", "transform (0,0)", "transform (0,12)",
                                      "transform (0,14)", "transform (0,12)", "transform (0,28)",
                                      "transform (0,12)"}));
}

TEST_F(LabelsTest, ListItemsStackDownwardsByTheirHeight) {
  auto gtx = Frame(list);
  r->drawListView(
      gtx,
      element::ListView("", {10, 40, 0, 0}, true,
                        {{"one", "", false}, {"two", "", true}, {"three", "", false}}, 0, 1),
      testing::Constraints(gtx));
  EXPECT_EQ(shp.Texts, (std::vector<std::string>{"one", "two", "three"}));
  // Row offsets are the transforms pushed directly inside the region's; the scripted lines
  // are 14 px tall.
  std::vector<ops::Point> rows;
  // Number of transforms open before the current op: the region's is pushed at 0, rows at 1, and
  // the glyphs' baseline offsets at 2, where they are passed over.
  int depth = 0;
  std::optional<ops::Point> region;
  for (const ops::Op& op : list.Ops()) {
    if (const auto* t = std::get_if<ops::PushTransform>(&op)) {
      if (depth == 0) region = t->Offset;
      if (depth == 1) rows.push_back(t->Offset);
      ++depth;
    } else if (std::holds_alternative<ops::PopTransform>(op)) {
      --depth;
    }
  }
  EXPECT_EQ(region, (ops::Point{10, 40}));
  EXPECT_EQ(rows, (std::vector<ops::Point>{{0, 0}, {0, 14}, {0, 28}}));
}

TEST_F(LabelsTest, EmptyListDrawsNothing) {
  auto gtx = Frame(list);
  r->drawListView(gtx, element::ListView("", {10, 40, 100, 100}, true, {}, 0, 0),
                  testing::Constraints(gtx));
  // Not even the region's transform may be recorded, so a push and pop around nothing would fail
  // here.
  EXPECT_TRUE(list.Ops().empty());
  EXPECT_TRUE(shp.Texts.empty());
}

TEST_F(LabelsTest, ButtonIsItsCaptionAtTheRegion) {
  auto gtx = Frame(list);
  r->drawButton(gtx, element::Button("", {30, 50, 0, 0}, true, "OK", false, true),
                testing::Constraints(gtx));
  EXPECT_EQ(shp.Texts, std::vector<std::string>{"OK"});
  EXPECT_EQ(shp.Params[0].PxPerEm.Raw(), 14 * 64);
  EXPECT_EQ(testing::Listing(list).front(), "transform (30,50)");
  EXPECT_EQ(testing::LinesStarting(list, "clip.rect").size(), 1u) << "no background or border";
}

// Enabled and Primary change nothing of how a button is drawn: every combination gives the
// ops of a plain button, exactly.
TEST_F(LabelsTest, EnabledAndPrimaryLeaveTheButtonsOpsAsAPlainButtons) {
  // Each call records into a list of its own, so the listings can be compared whole; the renderer
  // and shaper are shared by all calls.
  auto listingOf = [&](bool enabled, bool primary) {
    ops::OpList buttonOps;
    auto gtx = Frame(buttonOps);
    r->drawButton(gtx, element::Button("", {30, 50, 120, 40}, true, "OK", enabled, primary),
                  testing::Constraints(gtx));
    return testing::Listing(buttonOps);
  };
  const std::vector<std::string> plain = listingOf(true, false);
  // Two empty listings would compare equal, so the reference must be shown to hold something
  // first.
  ASSERT_FALSE(plain.empty());
  struct Flags {
    bool Enabled, Primary;
  };
  for (const Flags flags : {Flags{false, false}, Flags{false, true}, Flags{true, true}}) {
    SCOPED_TRACE(::testing::Message()
                 << "Enabled " << flags.Enabled << ", Primary " << flags.Primary);
    EXPECT_EQ(listingOf(flags.Enabled, flags.Primary), plain);
  }
}

}  // namespace
}  // namespace vell::render
