// The real vell window on KWin's Wayland session (headless): KWin decorates it (server-side
// through xdg-decoration), and its content is what vell-snapshot renders at the output's
// scale, 1.5 included (wp_fractional_scale_v1 and a viewport: buffers at the exact pixels).
// How it closes, and KWin going away.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "cmd/vell-snapshot/snapshot.hpp"
#include "tests/e2e/kwin_session.hpp"
#include "tests/e2e/screen_match.hpp"
#include "tests/e2e/vell_fixture.hpp"

namespace vell::e2e {
namespace {

int toPixels(int dp, double scale) { return static_cast<int>(std::lround(dp * scale)); }

// A KWin script that runs `body` with `w` naming each window titled Vell.
std::string forVell(const std::string& body) {
  return "var windows = workspace.clientList();\n"
         "for (var i = 0; i < windows.length; ++i) {\n"
         "  var w = windows[i];\n"
         "  if (w.caption === 'Vell') {\n" +
         body + "\n  }\n}\n";
}

// The screen once the output shows it drawn exactly as vell-snapshot draws it at that size
// and scale (`widthPx` × `heightPx` where given); nothing if it never does.
std::optional<Screen> waitForScreen(const KWin& kwin, double scale, std::string& why,
                                    int widthPx = 0, int heightPx = 0) {
  const auto deadline = Clock::now() + milliseconds(30000);
  why = "no screen in the output";
  while (Clock::now() < deadline) {
    const Image shown = kwin.Screenshot();
    std::optional<Screen> screen = findScreen(shown, toPixels(10, scale));
    if (screen && widthPx > 0 && (screen->Width != widthPx || screen->Height != heightPx)) {
      why = "the screen stayed " + std::to_string(screen->Width) + "x" +
            std::to_string(screen->Height);
      screen.reset();
    }
    if (screen) {
      auto want = snapshot::RenderScreen({.WidthPx = screen->Width,
                                          .HeightPx = screen->Height,
                                          .Scale = static_cast<float>(scale)});
      if (!want.Ok()) {
        why = want.ErrorText();
        return std::nullopt;
      }
      why = difference(shown, *screen, want.Value());
      if (why.empty()) return screen;
      why += " (screen found at " + std::to_string(screen->X) + "," + std::to_string(screen->Y) +
             ", " + std::to_string(screen->Width) + "x" + std::to_string(screen->Height) + ")";
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
  return std::nullopt;
}

// The Vell window as KWin has it, in Dp: its frame (KWin's decoration included) and the
// rectangle its surface's buffer covers.
struct Placement {
  double FrameX = 0, FrameY = 0, FrameWidth = 0, FrameHeight = 0;
  double BufferX = 0, BufferY = 0, BufferWidth = 0, BufferHeight = 0;
};

// Asked of KWin by a script, which prints it to KWin's log after a tag of its own.
std::optional<Placement> placementOfVell(KWin& kwin) {
  static int asked = 0;
  const std::string tag = "vell-placement-" + std::to_string(++asked) + ":";
  if (!kwin.RunScript(forVell("var f = w.frameGeometry, b = w.bufferGeometry;\n"
                              "print(['" +
                              tag +
                              "', f.x, f.y, f.width, f.height,\n"
                              "       b.x, b.y, b.width, b.height, 'end'].join(' '));"))) {
    return std::nullopt;
  }
  const auto deadline = Clock::now() + milliseconds(10000);
  while (Clock::now() < deadline) {
    const std::string log = kwin.Log();
    const std::size_t at = log.find(tag + " ");
    if (at != std::string::npos && log.find(" end", at) != std::string::npos) {
      std::istringstream fields(log.substr(at + tag.size()));
      Placement p;
      fields >> p.FrameX >> p.FrameY >> p.FrameWidth >> p.FrameHeight >> p.BufferX >> p.BufferY >>
          p.BufferWidth >> p.BufferHeight;
      if (!fields) return std::nullopt;
      return p;
    }
    std::this_thread::sleep_for(milliseconds(50));
  }
  return std::nullopt;
}

class VellOnKWin : public ::testing::Test {
 protected:
  void Start(double scale, std::vector<std::string> extraEnv = {}) {
    scale_ = scale;
    // Room for the whole window and KWin's frame: 800 × 1000 Dp.
    kwin_ = std::make_unique<KWin>(scale, 800, 1000);
    std::vector<std::string> env = kwin_->ClientEnv();
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    vell_ = std::make_unique<Process>(std::vector<std::string>{vellPath()}, env,
                                      dir_.Path("stdout"), dir_.Path("stderr"));
  }
  std::optional<Screen> WaitForScreen(int widthPx = 0, int heightPx = 0) {
    std::string why;
    std::optional<Screen> screen = waitForScreen(*kwin_, scale_, why, widthPx, heightPx);
    if (!screen) {
      ADD_FAILURE() << why << "; stderr: " << Stderr().substr(0, 3000)
                    << "; kwin: " << kwin_->Log().substr(0, 3000);
    }
    return screen;
  }
  std::string Stderr() const { return ReadFile(dir_.Path("stderr")); }

  TempDir dir_;
  std::unique_ptr<KWin> kwin_;
  std::unique_ptr<Process> vell_;
  double scale_ = 1;
};

class VellOnKWinAtScale : public VellOnKWin, public ::testing::WithParamInterface<double> {};

// At 1.5 the buffers are 585 × 1266 pixels shown through a viewport of 390 × 844: drawn at
// 1.5 pixels per Dp, not drawn at 2 and scaled down (which no pixel-exact match survives).
TEST_P(VellOnKWinAtScale, ShowsWhatOffscreenRendersAtTheOutputsScale) {
  const double scale = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(scale));
  const std::optional<Screen> screen = WaitForScreen();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->Width, toPixels(390, scale));
  EXPECT_EQ(screen->Height, toPixels(844, scale));
  const std::optional<Placement> placed = placementOfVell(*kwin_);
  ASSERT_TRUE(placed) << kwin_->Log();
  EXPECT_EQ(placed->BufferWidth, 390);
  EXPECT_EQ(placed->BufferHeight, 844);
  // Where KWin put the surface. At 1.5 its Dp (and those of its title bar) can fall on half
  // pixels, which KWin rounds on its own (a frame at 88.5 pixels, a title bar of 55.5): the
  // content shows one pixel off at most, each of its pixels one of the buffer's.
  EXPECT_NEAR(screen->X, placed->BufferX * scale, 1.0) << placed->BufferX;
  EXPECT_NEAR(screen->Y, placed->BufferY * scale, 1.0) << placed->BufferY;
  EXPECT_EQ(Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(OutputScale, VellOnKWinAtScale, ::testing::Values(1.0, 2.0, 1.5),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return "Scale" + std::to_string(static_cast<int>(info.param * 10));
                         });

// Resized by KWin to a size in Dp that falls on half pixels at 1.5: buffers of the rounded
// pixel size, drawn for it.
TEST_F(VellOnKWin, ResizedByKWinAtScaleOneAndAHalfItShowsTheNewSizeDrawnAtItsPixels) {
  ASSERT_NO_FATAL_FAILURE(Start(1.5));
  ASSERT_TRUE(WaitForScreen());
  constexpr int kWidthDp = 451, kHeightDp = 701;
  // The frame keeps its borders around content of the new size.
  ASSERT_TRUE(
      kwin_->RunScript(forVell("var f = w.frameGeometry, b = w.bufferGeometry;\n"
                               "w.frameGeometry = {x: f.x, y: f.y, width: f.width - b.width + " +
                               std::to_string(kWidthDp) + ", height: f.height - b.height + " +
                               std::to_string(kHeightDp) + "};")));
  // 676.5 × 1051.5 pixels, rounded half away from zero.
  const std::optional<Screen> screen = WaitForScreen(677, 1052);
  ASSERT_TRUE(screen);
  const std::optional<Placement> placed = placementOfVell(*kwin_);
  ASSERT_TRUE(placed) << kwin_->Log();
  EXPECT_EQ(placed->BufferWidth, kWidthDp);
  EXPECT_EQ(placed->BufferHeight, kHeightDp);
  EXPECT_EQ(Stderr(), "");
}

// KWin offers xdg-decoration, says server-side, and draws the frame: a title bar above the
// window's content. Vell's own bar would be a subsurface above its content (inside KWin's
// frame, or the frame itself where KWin leaves it to the client): it makes none.
TEST_F(VellOnKWin, KWinDrawsTheFrameAndVellNoTitleBarOfItsOwn) {
  ASSERT_NO_FATAL_FAILURE(Start(1, {"WAYLAND_DEBUG=client"}));
  std::string why;
  const std::optional<Screen> screen = waitForScreen(*kwin_, 1, why);
  ASSERT_TRUE(screen) << why << "; kwin: " << kwin_->Log();
  const std::optional<Placement> placed = placementOfVell(*kwin_);
  ASSERT_TRUE(placed) << kwin_->Log();
  const double topDp = placed->BufferY - placed->FrameY;
  const double bottomDp =
      placed->FrameY + placed->FrameHeight - placed->BufferY - placed->BufferHeight;
  EXPECT_GT(topDp, bottomDp) << "KWin's title bar above the content";
  EXPECT_GE(placed->BufferX, placed->FrameX);
  EXPECT_LE(placed->BufferX + placed->BufferWidth, placed->FrameX + placed->FrameWidth);
  EXPECT_EQ(screen->X, placed->BufferX);
  EXPECT_EQ(screen->Y, placed->BufferY);
  const std::string trace = Stderr();
  // The event KWin sent (a request would be the client's, after " -> "): server-side mode.
  EXPECT_TRUE(std::regex_search(
      trace, std::regex(R"(\] zxdg_toplevel_decoration_v1@[0-9]+\.configure\(2\))")))
      << trace.substr(0, 3000);
  EXPECT_EQ(trace.find("get_subsurface"), std::string::npos) << "a bar of Vell's own";
}

TEST_F(VellOnKWin, ClosedByKWinItEndsWithStatusZeroAndPrintsNothing) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  ASSERT_TRUE(WaitForScreen());
  ASSERT_TRUE(kwin_->RunScript(forVell("w.closeWindow();")));
  EXPECT_EQ(vell_->Wait(milliseconds(10000)), 0);
  EXPECT_EQ(Stderr(), "");
}

class KWinKilled : public VellOnKWin, public ::testing::WithParamInterface<int> {};

TEST_P(KWinKilled, EndsWithStatusOneAndOneLogLine) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  ASSERT_TRUE(WaitForScreen());
  kwin_->Signal(GetParam());
  ASSERT_TRUE(kwin_->Wait(milliseconds(10000)));
  EXPECT_EQ(vell_->Wait(milliseconds(5000)), 1) << "(128 + n is signal n; none: still running)";
  const std::string err = Stderr();
  EXPECT_TRUE(IsOneLogLine(err)) << err;
}

INSTANTIATE_TEST_SUITE_P(BySignal, KWinKilled, ::testing::Values(SIGTERM, SIGKILL));

}  // namespace
}  // namespace vell::e2e
