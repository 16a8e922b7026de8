// The bars of the real vell window: their background over white where the layout puts
// them, at the start, after a resize, at two pixels per Dp and through GLES.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cmd/vell-snapshot/snapshot.hpp"
#include "tests/e2e/vell_fixture.hpp"

namespace vell::e2e {
namespace {

class VellBars : public VellWindow {
 protected:
  static void ExpectBarBackgrounds(const Image& img) {
    for (const Box& box : barsFor(img.Width, img.Height)) {
      SCOPED_TRACE("bar (" + std::to_string(box.MinX) + "," + std::to_string(box.MinY) + ")-(" +
                   std::to_string(box.MaxX) + "," + std::to_string(box.MaxY) + ")");
      // Corners, and at least half of the bar in the background colour (text sits on top).
      EXPECT_EQ(pixel(img, box.MinX, box.MinY), barGrey);
      EXPECT_EQ(pixel(img, box.MaxX - 1, box.MinY), barGrey);
      EXPECT_EQ(pixel(img, box.MinX, box.MaxY - 1), barGrey);
      EXPECT_EQ(pixel(img, box.MaxX - 1, box.MaxY - 1), barGrey);
      long grey = 0;
      for (int y = box.MinY; y < box.MaxY; ++y) {
        for (int x = box.MinX; x < box.MaxX; ++x) {
          grey += pixel(img, x, y) == barGrey ? 1 : 0;
        }
      }
      EXPECT_GT(grey * 2, static_cast<long>(box.MaxX - box.MinX) * (box.MaxY - box.MinY));
    }
  }
  static void ExpectBars(const Image& img) {
    ExpectBarBackgrounds(img);
    EXPECT_EQ(nonWhiteOutside(img, barsFor(img.Width, img.Height)), "");
  }
};

TEST_F(VellBars, BarsDrawnOverWhite) {
  StartVell();
  XClient client(server_.Display());
  const unsigned long window = WaitForFirstFrame(client);
  ASSERT_NE(window, 0u);
  WaitForPixel(client, window, 10, 810, barGrey);
  ExpectBars(StableCapture(client, window));
}

TEST_F(VellBars, ResizeLaysTheBarsOutAgain) {
  StartVell();
  XClient client(server_.Display());
  const unsigned long window = WaitForFirstFrame(client);
  ASSERT_NE(window, 0u);
  WaitForPixel(client, window, 10, 810, barGrey);
  // Resized from outside, as a user or window manager would.
  const std::string resize = server_.DisplayEnv() + " xdotool windowsize " +
                             std::to_string(window) + " 600 900";
  ASSERT_EQ(std::system(resize.c_str()), 0) << resize;
  WaitForPixel(client, window, 589, 866, barGrey);
  const Image img = StableCapture(client, window);
  ASSERT_EQ(img.Width, 600);
  ASSERT_EQ(img.Height, 900);
  ExpectBars(img);
}

// The window and the offscreen target paint with the same painter on the same rasteriser,
// so the real window shows exactly the screen that vell-snapshot renders.
TEST_F(VellBars, WindowShowsWhatOffscreenRenders) {
  StartVell();
  XClient client(server_.Display());
  const unsigned long window = WaitForFirstFrame(client);
  ASSERT_NE(window, 0u);
  WaitForPixel(client, window, 10, 810, barGrey);
  const Image shown = StableCapture(client, window);
  auto rendered = snapshot::RenderScreen({.WidthPx = 390, .HeightPx = 844, .Scale = 1});
  ASSERT_TRUE(rendered.Ok()) << rendered.ErrorText();
  const Image& want = rendered.Value();
  ASSERT_EQ(shown.Width, want.Width);
  ASSERT_EQ(shown.Height, want.Height);
  int differing = 0;
  std::string first;
  for (int y = 0; y < want.Height; ++y) {
    for (int x = 0; x < want.Width; ++x) {
      const std::uint8_t* w = want.At(x, y);
      if (pixel(shown, x, y) != Rgb{w[0], w[1], w[2]} && ++differing == 1) {
        first = "(" + std::to_string(x) + "," + std::to_string(y) + ")";
      }
    }
  }
  EXPECT_EQ(differing, 0) << "first at " << first;
}

// The logic lays out for the window's pixel size and the renderer draws one pixel per Dp,
// so at two pixels per Dp the bars keep their pixel margins and heights.
TEST_F(VellBars, AtTwoPixelsPerDpTheBarsFollowThePixelSize) {
  XClient client(server_.Display());
  client.SetResources("Xft.dpi:\t192\n");
  StartVell();
  const unsigned long window = WaitForFirstFrame(client);
  ASSERT_NE(window, 0u);
  WaitForPixel(client, window, 10, 1654, barGrey);
  const Image img = StableCapture(client, window);
  ASSERT_EQ(img.Width, 780);
  ASSERT_EQ(img.Height, 1688);
  ExpectBarBackgrounds(img);
  // Text is sized by the display's pixels per Sp and may reach past the 24 px bottom bar;
  // the screen between the bars stays white.
  EXPECT_EQ(nonWhiteOutside(img, {{0, 0, 780, 100}, {0, 1640, 780, 1688}}), "");
}

// Where desktop GL is older than 3.3 (here Mesa told to offer 3.0), the window falls back
// to a GLES 3 context and draws the same screen.
TEST_F(VellBars, WithoutDesktopGl33TheBarsAreDrawnThroughGles) {
  StartVell({"MESA_GL_VERSION_OVERRIDE=3.0"});
  XClient client(server_.Display());
  const unsigned long window = WaitForFirstFrame(client);
  ASSERT_NE(window, 0u);
  WaitForPixel(client, window, 10, 810, barGrey);
  ExpectBars(StableCapture(client, window));
}

}  // namespace
}  // namespace vell::e2e
