// The window's smallest size on the real shaper and the editor's own layout: at it the bars'
// parts stand apart, one Dp less and two of them overlap.
#include "internal/ui/render/min_size.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "internal/editor/state/state.hpp"
#include "internal/toolkit/fonts/fonts.hpp"
#include "internal/toolkit/text/text.hpp"

namespace vell::render {
namespace {

using toolkit::ops::Rect;

// Boxes are half-open, so two that only share an edge stand apart: spans 0 to 10 and 10 to 20 fail
// the test because 10 < 10 is false.
bool overlap(const Rect& a, const Rect& b) {
  return a.MinX < b.MaxX && b.MinX < a.MaxX && a.MinY < b.MaxY && b.MinY < a.MaxY;
}

std::string describe(const Rect& r) {
  return "[" + std::to_string(r.MinX) + "," + std::to_string(r.MinY) + " " +
         std::to_string(r.MaxX) + "," + std::to_string(r.MaxY) + ")";
}

// Every pair of parts that overlaps, "a b" a line.
std::string overlaps(const std::vector<Rect>& parts) {
  std::string found;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Starting at i + 1 reports a pair once and keeps a box from being compared with itself, which
    // would count as an overlap.
    for (std::size_t j = i + 1; j < parts.size(); ++j) {
      if (overlap(parts[i], parts[j]))
        found += describe(parts[i]) + " " + describe(parts[j]) + "\n";
    }
  }
  return found;
}

class MinSizeTest : public ::testing::Test {
 protected:
  // The editor screen as a window of widthDp × heightDp at `scale` shows it.
  struct Screen {
    std::vector<Rect> StatusRow2, BottomTexts;
    // BottomBar is the bar's own box stretched by its texts, not the bare bar.
    Rect StatusBar, BottomBar;
  };
  // Leaves the renderer at `scale`, so a caller that checks the scale must do so before calling
  // this.
  Screen Show(Renderer& renderer, float scale, unit::Dp widthDp, unit::Dp heightDp) {
    // The renderer's scale and the frame's metric below get the same value, so positions and text
    // sizes are measured in the same pixels.
    renderer.SetScale(scale);
    toolkit::frame::FrameContext gtx;
    // Fractional scales can give part pixels, which are rounded to the nearest: 301 Dp at 1.25 is
    // 376.25, so 376 px.
    const toolkit::frame::Point sizePx{static_cast<unit::Px>(std::round(widthDp * scale)),
                                       static_cast<unit::Px>(std::round(heightDp * scale))};
    gtx.Constraints = {sizePx, sizePx};
    gtx.Metric = {scale, scale};
    gtx.Ops = &ops_;
    // The layout has to put the status bar first and the bottom bar second; with another order
    // std::get throws.
    const element::List elems = state::EditorLayout(widthDp, heightDp);
    Screen screen;
    const StatusBarShown status =
        renderer.showStatusBar(gtx, std::get<element::StatusBar>((*elems)[0].Record()));
    if (status.CutIcon) screen.StatusRow2.push_back(status.CutIcon->BoxPx);
    for (const ShownPart& glyph : status.Glyphs) screen.StatusRow2.push_back(glyph.BoxPx);
    screen.StatusBar = status.BarPx;
    const BottomBarShown bottom =
        renderer.showBottomBar(gtx, std::get<element::BottomBar>((*elems)[1].Record()));
    screen.BottomBar = bottom.BarPx;
    for (const ShownPart& text : bottom.Texts) {
      screen.BottomTexts.push_back(text.BoxPx);
      // Only the top and bottom grow: a bar from 800 to 844 with a text from 796 to 815 becomes
      // 796 to 844. A text sticking out of its bar therefore counts when the two bars are tested
      // against each other.
      screen.BottomBar = {screen.BottomBar.MinX, std::min(screen.BottomBar.MinY, text.BoxPx.MinY),
                          screen.BottomBar.MaxX, std::max(screen.BottomBar.MaxY, text.BoxPx.MaxY)};
    }
    return screen;
  }

  // Renderers keep a plain pointer to this shaper; as locals of the test bodies they are gone
  // before the fixture destroys it.
  toolkit::text::Shaper shaper_{toolkit::fonts::Default()};
  toolkit::ops::OpList ops_;
};

TEST_F(MinSizeTest, AtTheMinimumNothingOverlapsAndOneDpLessItDoes) {
  struct Case {
    float FontSizeSp, Scale;
  };
  for (const Case c : {Case{14, 1}, Case{14, 1.25f}, Case{14, 1.5f}, Case{14, 2}, Case{20, 1},
                       Case{20, 2}, Case{9, 3}}) {
    SCOPED_TRACE("font " + std::to_string(c.FontSizeSp) + " Sp, scale " + std::to_string(c.Scale));
    const std::unique_ptr<Renderer> renderer = New(Theme{c.FontSizeSp}, &shaper_);
    // No case uses 0.75, so a scale left behind by the measurement would show up in the check
    // after it.
    renderer->SetScale(0.75f);
    const MinSizeDp min = MinWindowSize(*renderer, state::EditorLayout, {c.Scale, c.Scale});
    EXPECT_EQ(renderer->Scale(), 0.75f) << "the renderer's scale is left as it was";
    ASSERT_GT(min.Width, 0);
    ASSERT_LT(min.Width, 4096);
    // A whole number equals its own floor, which makes one Dp less the next smaller candidate
    // size.
    EXPECT_EQ(min.Width, std::floor(min.Width));
    EXPECT_EQ(min.Height, std::floor(min.Height));

    const Screen fits = Show(*renderer, c.Scale, min.Width, min.Height);
    EXPECT_EQ(overlaps(fits.StatusRow2), "");
    EXPECT_EQ(overlaps(fits.BottomTexts), "");
    EXPECT_FALSE(overlap(fits.StatusBar, fits.BottomBar));

    // Height stays at the minimum so that only the width is on trial. Either row may be the one
    // that sets the width, so the two reports are joined and one collision in either is enough.
    const Screen narrower = Show(*renderer, c.Scale, min.Width - 1, min.Height);
    EXPECT_NE(overlaps(narrower.StatusRow2) + overlaps(narrower.BottomTexts), "")
        << "at " << min.Width - 1 << " Dp wide the parts still stand apart";
    const Screen lower = Show(*renderer, c.Scale, min.Width, min.Height - 1);
    EXPECT_TRUE(overlap(lower.StatusBar, lower.BottomBar))
        << "at " << min.Height - 1 << " Dp high the bars still stand apart";
  }
}

TEST_F(MinSizeTest, FollowsTheMeasuredTexts) {
  const std::unique_ptr<Renderer> small = New(Theme{14}, &shaper_);
  const std::unique_ptr<Renderer> large = New(Theme{28}, &shaper_);
  const MinSizeDp atSmall = MinWindowSize(*small, state::EditorLayout, {1, 1});
  const MinSizeDp atLarge = MinWindowSize(*large, state::EditorLayout, {1, 1});
  EXPECT_GT(atLarge.Width, atSmall.Width + 50) << "texts twice as wide need far more room";
  // Equal heights are accepted here, while the width has to grow by more than 50 Dp.
  EXPECT_GE(atLarge.Height, atSmall.Height);
  // The screen the window opens at is above the minimum.
  EXPECT_LT(atSmall.Width, 390);
  EXPECT_LT(atSmall.Height, 844);
}

}  // namespace
}  // namespace vell::render
