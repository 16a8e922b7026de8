// The bars of the real vell window: their background over white where the layout puts
// them, at the start, after a resize, at two pixels per Dp and through GLES.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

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

// Pixels of `shown` that differ from `want`, with the first one; empty when they agree.
std::string difference(const Image& shown, const Image& want) {
  if (shown.Width != want.Width || shown.Height != want.Height) {
    return "shown " + std::to_string(shown.Width) + "x" + std::to_string(shown.Height) +
           ", rendered " + std::to_string(want.Width) + "x" + std::to_string(want.Height);
  }
  int differing = 0;
  std::string first;
  for (int y = 0; y < want.Height; ++y) {
    for (int x = 0; x < want.Width; ++x) {
      const std::uint8_t* w = want.At(x, y);
      const Rgb seen = pixel(shown, x, y);
      if (seen != Rgb{w[0], w[1], w[2]} && ++differing == 1) {
        first = "(" + std::to_string(x) + "," + std::to_string(y) + "): shown (" +
                std::to_string(seen.R) + "," + std::to_string(seen.G) + "," +
                std::to_string(seen.B) + "), rendered (" + std::to_string(w[0]) + "," +
                std::to_string(w[1]) + "," + std::to_string(w[2]) + ")";
      }
    }
  }
  return differing == 0 ? "" : std::to_string(differing) + " pixels differ, first at " + first;
}

struct Display {
  const char* XftDpi;  // null: the server's default, 96 dpi
  float PxPerDp;
  int WidthPx, HeightPx;
};

void PrintTo(const Display& display, std::ostream* out) {
  *out << (display.XftDpi != nullptr ? display.XftDpi : "96") << " dpi";
}

class VellOnDisplay : public VellBars, public ::testing::WithParamInterface<Display> {};

// The window lays out 390 × 844 Dp at the display's pixels per Dp and paints with the same
// rasteriser as the offscreen target, so it shows exactly the screen vell-snapshot renders
// at that size and scale: bars, icons and text alike.
TEST_P(VellOnDisplay, WindowShowsWhatOffscreenRendersAtTheDisplaysScale) {
  const Display& display = GetParam();
  XClient client(server_.Display());
  if (display.XftDpi != nullptr) {
    client.SetResources(std::string("Xft.dpi:\t") + display.XftDpi + "\n");
  }
  StartVell();
  const unsigned long window = WaitForFirstFrame(client);
  ASSERT_NE(window, 0u);
  const XClient::Size size = client.WindowSize(window);
  ASSERT_EQ(size.Width, display.WidthPx);
  ASSERT_EQ(size.Height, display.HeightPx);
  auto rendered = snapshot::RenderScreen(
      {.WidthPx = display.WidthPx, .HeightPx = display.HeightPx, .Scale = display.PxPerDp});
  ASSERT_TRUE(rendered.Ok()) << rendered.ErrorText();
  // The bottom bar's corner is grey once the first list is drawn.
  const int bottomBarTopPx = display.HeightPx - static_cast<int>(34 * display.PxPerDp);
  WaitForPixel(client, window, static_cast<int>(10 * display.PxPerDp), bottomBarTopPx, barGrey);
  EXPECT_EQ(difference(StableCapture(client, window), rendered.Value()), "");
}

INSTANTIATE_TEST_SUITE_P(Dpi, VellOnDisplay,
                         ::testing::Values(Display{nullptr, 1, 390, 844},
                                           Display{"192", 2, 780, 1688},
                                           Display{"144", 1.5f, 585, 1266}),
                         [](const auto& info) {
                           return "Dpi" + std::string(info.param.XftDpi ? info.param.XftDpi : "96");
                         });

// A screen lower than the window: it opens as high as the screen, with both bars on it.
TEST(VellOnASmallScreen, OpensAtTheUsableHeightWithBothBarsShown) {
  XServer server(Glx::On, 1280, 720);
  TempDir dir;
  XClient client(server.Display());
  Process vell({vellPath()}, {server.DisplayEnv()}, dir.Path("stdout"), dir.Path("stderr"));
  const unsigned long window = client.FindWindow("Vell", milliseconds(15000));
  ASSERT_NE(window, 0u);
  auto rendered = snapshot::RenderScreen({.WidthPx = 390, .HeightPx = 720, .Scale = 1});
  ASSERT_TRUE(rendered.Ok()) << rendered.ErrorText();
  std::string why;
  const auto deadline = Clock::now() + milliseconds(15000);
  while (Clock::now() < deadline) {
    const Image shown = client.Capture(window);
    why = difference(shown, rendered.Value());
    if (why.empty()) break;
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_EQ(why, "");
  const XClient::Size size = client.WindowSize(window);
  EXPECT_EQ(size.Width, 390);
  EXPECT_EQ(size.Height, 720);
}

// The GL path of the window: painted with the GL painter on this machine's llvmpipe, the
// window shows the same screen as the GL painter offscreen.
TEST_F(VellBars, PaintedWithGlTheWindowShowsWhatOffscreenRenders) {
  StartVell({}, vellGlPath());
  XClient client(server_.Display());
  const unsigned long window = WaitForFirstFrame(client);
  ASSERT_NE(window, 0u);
  WaitForPixel(client, window, 10, 810, barGrey);
  auto rendered = snapshot::RenderScreen({.WidthPx = 390,
                                          .HeightPx = 844,
                                          .Scale = 1,
                                          .Painter = snapshot::PainterKind::Gl});
  ASSERT_TRUE(rendered.Ok()) << rendered.ErrorText();
  EXPECT_EQ(difference(StableCapture(client, window), rendered.Value()), "");
  EXPECT_NE(GlLibrariesOf(vell_->Pid()), "");
}

// Where desktop GL is older than 3.3 (here Mesa told to offer 3.0), the GL window falls back
// to a GLES 3 context and draws the same screen.
TEST_F(VellBars, WithoutDesktopGl33TheBarsAreDrawnThroughGles) {
  StartVell({"MESA_GL_VERSION_OVERRIDE=3.0"}, vellGlPath());
  XClient client(server_.Display());
  const unsigned long window = WaitForFirstFrame(client);
  ASSERT_NE(window, 0u);
  WaitForPixel(client, window, 10, 810, barGrey);
  ExpectBars(StableCapture(client, window));
}

}  // namespace
}  // namespace vell::e2e
