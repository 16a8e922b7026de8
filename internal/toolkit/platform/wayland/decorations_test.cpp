// Vell's own title bar as the CPU painter draws it: the title kept left of the buttons (cut
// with "..." where it does not fit), the buttons' drawings where they belong at each scale,
// and the hovered and pressed button shown, the others not.
#include <gtest/gtest.h>

#include <string>

#include "internal/toolkit/platform/wayland/decorations.hpp"
#include "internal/toolkit/raster/raster.hpp"

namespace vell::toolkit::platform::wayland {
namespace {

using Part = TitleBarLook::Part;

TitleBarLook lookOf(const std::string& title, int widthDp, double scale, bool focused) {
  TitleBarLook look;
  look.Title = title;
  look.WidthDp = widthDp;
  look.Scale = scale;
  look.Focused = focused;
  return look;
}

image::Image draw(const TitleBarLook& look) {
  widget::Theme theme;
  ops::OpList list;
  DrawTitleBar(list, theme, look);
  raster::Offscreen target(static_cast<int>(look.WidthDp * look.Scale),
                           static_cast<int>(kTitleBarDp * look.Scale));
  return target.Render(list, TitleBarBackground(look));
}

bool isBar(const image::Image& img, int x, int y, ops::Color bar) {
  const std::uint8_t* p = img.At(x, y);
  return p[0] == bar.R && p[1] == bar.G && p[2] == bar.B;
}

// The rightmost column with anything but the bar's grey in [fromX, toX), or -1.
int lastInkColumn(const image::Image& img, int fromX, int toX, ops::Color bar) {
  for (int x = toX - 1; x >= fromX; --x) {
    for (int y = 0; y < img.Height; ++y) {
      if (!isBar(img, x, y, bar)) return x;
    }
  }
  return -1;
}

TEST(TitleBar, ALongTitleEndsBeforeTheButtonsAndAShortOneIsWhole) {
  for (const double scale : {1.0, 2.0}) {
    TitleBarLook look = lookOf(std::string(200, 'W'), 300, scale, true);
    const image::Image cut = draw(look);
    const ops::Color bar = TitleBarBackground(look);
    const int buttonsPx = static_cast<int>((300 - 3 * kButtonDp) * scale);
    const int inkEnd = lastInkColumn(cut, 0, buttonsPx, bar);
    EXPECT_GT(inkEnd, static_cast<int>(150 * scale)) << "the room is used";
    EXPECT_LT(inkEnd, buttonsPx) << scale;
    look.Title = "Vell";
    const image::Image whole = draw(look);
    const int shortEnd = lastInkColumn(whole, 0, buttonsPx, bar);
    EXPECT_GT(shortEnd, static_cast<int>(12 * scale));
    EXPECT_LT(shortEnd, static_cast<int>(60 * scale)) << scale;
  }
}

// Each button's drawing sits in the middle of its 32 Dp; the hovered one's square is shaded,
// the pressed one's more, and the bar's grey is the theme's where the window has the focus.
TEST(TitleBar, ButtonsAreDrawnWhereTheyAreHitAndShowHoverAndPress) {
  for (const double scale : {1.0, 2.0}) {
    TitleBarLook look = lookOf("", 390, scale, true);
    const ops::Color bar = TitleBarBackground(look);
    EXPECT_EQ(bar, (ops::Color{230, 230, 230, 255}));
    const auto corner = [&](const image::Image& img, int index) {
      const int x = static_cast<int>((390 - kButtonDp * (index + 1) + 2) * scale);
      const std::uint8_t* p = img.At(x, static_cast<int>(2 * scale));
      return ops::Color{p[0], p[1], p[2], 255};
    };
    const image::Image plain = draw(look);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(corner(plain, i), bar) << i;
      const int from = static_cast<int>((390 - kButtonDp * (i + 1)) * scale);
      EXPECT_NE(lastInkColumn(plain, from, from + static_cast<int>(kButtonDp * scale), bar), -1)
          << "button " << i << " drawn";
    }
    look.Hovered = Part::Maximize;
    const image::Image hovered = draw(look);
    EXPECT_EQ(corner(hovered, 0), bar);
    EXPECT_NE(corner(hovered, 1), bar);
    EXPECT_EQ(corner(hovered, 2), bar);
    look.Pressed = Part::Close;
    const image::Image pressed = draw(look);
    EXPECT_NE(corner(pressed, 0), bar);
    EXPECT_NE(corner(pressed, 0), corner(hovered, 1));
    EXPECT_EQ(corner(pressed, 1), bar) << "a press hides the hover elsewhere";
  }
}

TEST(TitleBar, AnUnfocusedWindowsBarIsLighter) {
  EXPECT_GT(TitleBarBackground(lookOf("Vell", 390, 1, false)).R,
            TitleBarBackground(lookOf("Vell", 390, 1, true)).R);
}

}  // namespace
}  // namespace vell::toolkit::platform::wayland
