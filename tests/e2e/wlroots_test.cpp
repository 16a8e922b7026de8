// The real vell window on headless wlroots compositors: sway, a desktop that offers
// xdg-decoration and draws none here, at output scale 1 and 2; and cage, a kiosk that asks
// its client to draw its own decorations. What each shows, how each closes, and each
// compositor going away.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "cmd/vell-snapshot/snapshot.hpp"
#include "tests/e2e/screen_match.hpp"
#include "tests/e2e/vell_fixture.hpp"
#include "tests/e2e/wayland_trace.hpp"
#include "tests/e2e/wlroots_session.hpp"

namespace vell::e2e {
namespace {

// The screen once the output shows it drawn exactly as vell-snapshot draws it at that size
// and scale; nothing if it never does.
std::optional<Screen> waitForScreen(const Wlroots& compositor, int scale, std::string& why,
                                    const std::string& output = "") {
  const auto deadline = Clock::now() + milliseconds(20000);
  why = "no screen in the output";
  while (Clock::now() < deadline) {
    const Image shown = compositor.Screenshot(output);
    if (const std::optional<Screen> screen = findScreen(shown, 10 * scale)) {
      auto want = snapshot::RenderScreen({.WidthPx = screen->Width,
                                          .HeightPx = screen->Height,
                                          .Scale = static_cast<float>(scale)});
      if (!want.Ok()) {
        why = want.ErrorText();
        return std::nullopt;
      }
      why = difference(shown, *screen, want.Value());
      if (why.empty()) return screen;
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
  return std::nullopt;
}

class VellOnSway : public ::testing::Test {
 protected:
  void Start(int scale) {
    scale_ = scale;
    // Room for the whole window at either scale: 800 × 1000 Dp.
    sway_ = Wlroots::Sway(scale, 800 * scale, 1000 * scale);
    vell_ = std::make_unique<Process>(std::vector<std::string>{vellPath()}, sway_->ClientEnv(),
                                      dir_.Path("stdout"), dir_.Path("stderr"));
  }
  std::optional<Screen> WaitForScreen() {
    std::string why;
    std::optional<Screen> screen = waitForScreen(*sway_, scale_, why);
    if (!screen) ADD_FAILURE() << why << "; stderr: " << Stderr() << "; sway: " << sway_->Log();
    return screen;
  }
  std::string Stderr() const { return ReadFile(dir_.Path("stderr")); }

  TempDir dir_;
  std::unique_ptr<Wlroots> sway_;
  std::unique_ptr<Process> vell_;
  int scale_ = 1;
};

class VellOnSwayAtScale : public VellOnSway, public ::testing::WithParamInterface<int> {};

TEST_P(VellOnSwayAtScale, ShowsWhatOffscreenRendersAtTheOutputsScale) {
  ASSERT_NO_FATAL_FAILURE(Start(GetParam()));
  const std::optional<Screen> screen = WaitForScreen();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->Width, 390 * GetParam());
  EXPECT_EQ(screen->Height, 844 * GetParam());
  EXPECT_EQ(Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(OutputScale, VellOnSwayAtScale, ::testing::Values(1, 2));

// Moved to an output of another scale, the window keeps its Dp size, and the screen is laid
// out and drawn again at the new output's pixels.
TEST(VellOnSwayOutputs, MovedToAnOutputOfScaleTwoTheScreenIsDrawnAtTwoPixelsPerDp) {
  std::unique_ptr<Wlroots> sway = Wlroots::Sway(1, 800, 1000, 2);
  TempDir dir;
  Process vell({vellPath()}, sway->ClientEnv(), dir.Path("stdout"), dir.Path("stderr"));
  std::string why;
  ASSERT_TRUE(waitForScreen(*sway, 1, why, "HEADLESS-1")) << why;
  ASSERT_TRUE(sway->SwayMsg("[title=\"Vell\"] move to output HEADLESS-2"));
  const std::optional<Screen> moved = waitForScreen(*sway, 2, why, "HEADLESS-2");
  ASSERT_TRUE(moved) << why << "; stderr: " << ReadFile(dir.Path("stderr"));
  EXPECT_EQ(moved->Width, 780);
  EXPECT_EQ(moved->Height, 1688);
  EXPECT_EQ(ReadFile(dir.Path("stderr")), "");
}

TEST_F(VellOnSway, ClosedByTheCompositorItEndsWithStatusZeroAndPrintsNothing) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  ASSERT_TRUE(WaitForScreen());
  ASSERT_TRUE(sway_->SwayMsg("[title=\"Vell\"] kill"));
  EXPECT_EQ(vell_->Wait(milliseconds(10000)), 0);
  EXPECT_EQ(Stderr(), "");
}

TEST_F(VellOnSway, CtrlQQuitsAsACloseDoes) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  ASSERT_TRUE(WaitForScreen());
  // wtype brings a keyboard of its own each time, its keys right behind its keymap: a
  // keyboard that appears with a key held, thirty times over, survived. Keys that come before
  // the window has the keymap mean nothing yet; the quit comes once the keyboard is there.
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(sway_->Type({"-M", "shift", "x", "-m", "shift"})) << "run " << i;
    ASSERT_TRUE(vell_->Running()) << "after run " << i;
  }
  ASSERT_TRUE(sway_->Type({"-s", "300", "-M", "ctrl", "q", "-m", "ctrl"}));
  EXPECT_EQ(vell_->Wait(milliseconds(10000)), 0);
  EXPECT_EQ(Stderr(), "");
}

class SwayKilled : public VellOnSway, public ::testing::WithParamInterface<int> {};

TEST_P(SwayKilled, EndsWithStatusOneAndOneLogLine) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  ASSERT_TRUE(WaitForScreen());
  sway_->Signal(GetParam());
  ASSERT_TRUE(sway_->Wait(milliseconds(10000)));
  EXPECT_EQ(vell_->Wait(milliseconds(5000)), 1) << "(128 + n is signal n; none: still running)";
  const std::string err = Stderr();
  EXPECT_TRUE(IsOneLogLine(err)) << err;
}

INSTANTIATE_TEST_SUITE_P(BySignal, SwayKilled, ::testing::Values(SIGTERM, SIGKILL));

// cage's client runs with its protocol trace on stderr, for waitForWindow().
std::vector<std::string> cageClientEnv() {
  return {"WAYLAND_DEBUG=client"};
}

// The client's own lines on stderr, its protocol trace left out.
std::string ownLines(const std::string& stderrText) {
  std::string own;
  std::istringstream lines(stderrText);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != '[') own += line + "\n";
  }
  return own;
}

// The window on cage's output, where cage places it: its top margin, above the status bar,
// painted white (vell's background) across the window's width, on cage's black. cage 0.1.4
// maximises the window after its first frame and, through its screen copy, goes on showing that
// first frame whatever the window commits later (sway shows the same frames, resized and
// fullscreen, as they are); the first frame may or may not have the bars yet, so they are not
// looked for here.
// A screenshot taken before cage has mapped the window leaves cage 0.1.4 showing black for
// good: the first waits for the window's first frame, from the client's side (its
// WAYLAND_DEBUG trace, see cageClientEnv()).
::testing::AssertionResult waitForWindow(const Wlroots& cage) {
  std::string last = "no screenshot";
  const auto deadline = Clock::now() + milliseconds(20000);
  while (ReadSurfaceTrace(cage.ClientStderr()).Frames == 0) {
    if (Clock::now() >= deadline || cage.ClientStatus()) {
      return ::testing::AssertionFailure() << "the window never committed a frame; stderr: "
                                           << cage.ClientStderr().substr(0, 3000);
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  while (Clock::now() < deadline) {
    const Image shown = cage.Screenshot();
    constexpr int kWindowWidthPx = 390, kTopMarginPx = 10;
    bool white = shown.Width > kWindowWidthPx && shown.Height > kTopMarginPx;
    for (int y = 0; white && y < kTopMarginPx; y += 3) {
      for (int x = 0; white && x < kWindowWidthPx; x += 10) {
        white = pixel(shown, x, y) == Rgb{255, 255, 255};
      }
    }
    if (white) return ::testing::AssertionSuccess();
    if (shown.Width > 0) {
      const Rgb corner = pixel(shown, 0, 0);
      last = std::to_string(shown.Width) + "x" + std::to_string(shown.Height) +
             " shown, (0,0) = (" + std::to_string(corner.R) + "," + std::to_string(corner.G) + "," +
             std::to_string(corner.B) + ")";
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
  return ::testing::AssertionFailure()
         << "no window after 20 s; last: " << last << "; client "
         << (cage.ClientStatus() ? "ended with " + std::to_string(*cage.ClientStatus()) : "running")
         << "; stderr: " << ownLines(cage.ClientStderr())
         << "; cage: " << cage.Log().substr(0, 2000);
}

// cage asks its client to draw its own decorations through xdg-decoration: the window
// appears, bare.
TEST(VellOnCage, TheWindowAppears) {
  std::unique_ptr<Wlroots> cage = Wlroots::Cage(vellPath(), cageClientEnv());
  EXPECT_TRUE(waitForWindow(*cage));
  EXPECT_FALSE(cage->ClientStatus()) << "vell ended";
}

TEST(VellOnCage, KilledCompositorEndsWithStatusOneAndOneLogLine) {
  std::unique_ptr<Wlroots> cage = Wlroots::Cage(vellPath(), cageClientEnv());
  ASSERT_TRUE(waitForWindow(*cage));
  cage->Signal(SIGKILL);
  ASSERT_TRUE(cage->Wait(milliseconds(10000)));
  std::optional<int> status;
  for (const auto deadline = Clock::now() + milliseconds(5000);
       !(status = cage->ClientStatus()) && Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_EQ(status, 1);
  const std::string err = ownLines(cage->ClientStderr());
  EXPECT_TRUE(IsOneLogLine(err)) << err;
}

}  // namespace
}  // namespace vell::e2e
