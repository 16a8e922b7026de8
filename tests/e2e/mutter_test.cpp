// The real vell window on mutter's headless Wayland session, seen through mutter's screen
// cast: mutter offers no xdg-decoration, so vell draws its own title bar above content that is
// what vell-snapshot renders, and a click on the bar's close button ends it cleanly.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "cmd/vell-snapshot/snapshot.hpp"
#include "tests/e2e/mutter_session.hpp"
#include "tests/e2e/screen_match.hpp"
#include "tests/e2e/vell_fixture.hpp"

namespace vell::e2e {
namespace {

// vell's bar: 32 Dp high, its buttons 32 Dp wide from the right edge (close first), the
// title 12 Dp in from the left. Scale 1: Dp are pixels.
constexpr int kBarPx = 32, kButtonPx = 32, kTitleMarginPx = 12;
constexpr int kMarginPx = 10;  // the screen's white around its bars

class VellOnMutter : public ::testing::Test {
 protected:
  void SetUp() override {
    // Room for the window and its bar, centred by mutter.
    mutter_ = std::make_unique<MutterSession>(600, 960);
    vell_ = std::make_unique<Process>(std::vector<std::string>{vellPath()}, mutter_->ClientEnv(),
                                      dir_.Path("stdout"), dir_.Path("stderr"));
  }

  // The cast's frame once it shows the screen drawn exactly as vell-snapshot draws it at its
  // size; fails the test when it never does.
  std::optional<Screen> WaitForScreen() {
    std::string why = "no frame from the screen cast";
    for (const auto deadline = Clock::now() + milliseconds(20000); Clock::now() < deadline;) {
      shown_ = mutter_->Screenshot();
      std::optional<Screen> screen = findScreen(shown_, kMarginPx);
      if (shown_.Width > 0) why = "no screen in the frame";
      if (screen) {
        auto want = snapshot::RenderScreen(
            {.WidthPx = screen->Width, .HeightPx = screen->Height, .Scale = 1});
        if (!want.Ok()) {
          ADD_FAILURE() << want.ErrorText();
          return std::nullopt;
        }
        why = difference(shown_, *screen, want.Value());
        if (why.empty()) return screen;
      }
      std::this_thread::sleep_for(milliseconds(50));
    }
    ADD_FAILURE() << why << "; stderr: " << Stderr().substr(0, 3000) << "; "
                  << mutter_->Log().substr(0, 3000);
    return std::nullopt;
  }
  std::string Stderr() const { return ReadFile(dir_.Path("stderr")); }

  TempDir dir_;
  std::unique_ptr<MutterSession> mutter_;
  std::unique_ptr<Process> vell_;
  Image shown_;
};

// Pixels far darker than either of the bar's greys: the title's and the buttons' ink.
int inkIn(const Image& img, int x0, int y0, int x1, int y1) {
  int ink = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) ink += pixel(img, x, y).R < 160 ? 1 : 0;
  }
  return ink;
}

TEST_F(VellOnMutter, ShowsTheSnapshotsScreenUnderATitleBarOfItsOwn) {
  const std::optional<Screen> screen = WaitForScreen();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->Width, 390);
  EXPECT_EQ(screen->Height, 844);
  const int left = screen->X, right = screen->X + screen->Width, top = screen->Y - kBarPx;
  // The bar's grey, focused or not, right above the screen and across it.
  const Rgb bar = pixel(shown_, left + kTitleMarginPx / 2, top + kBarPx / 2);
  EXPECT_TRUE(bar == (Rgb{230, 230, 230}) || bar == (Rgb{242, 242, 242}))
      << bar.R << "," << bar.G << "," << bar.B;
  EXPECT_EQ(pixel(shown_, left, screen->Y - 1), bar);
  EXPECT_EQ(pixel(shown_, right - 1, screen->Y - 1), bar);
  EXPECT_EQ(pixel(shown_, left, top), bar);
  EXPECT_NE(pixel(shown_, left, top - 1), bar) << "a bar higher than " << kBarPx;
  // The title ("Vell") left of the buttons, and the close button's cross.
  EXPECT_GT(inkIn(shown_, left + kTitleMarginPx, top, right - 3 * kButtonPx, screen->Y), 20);
  EXPECT_GT(inkIn(shown_, right - kButtonPx, top, right, screen->Y), 10);
  EXPECT_EQ(Stderr(), "");
}

TEST_F(VellOnMutter, ClickedOnItsCloseButtonItEndsWithStatusZeroAndPrintsNothing) {
  const std::optional<Screen> screen = WaitForScreen();
  ASSERT_TRUE(screen);
  const int x = screen->X + screen->Width - kButtonPx / 2, y = screen->Y - kBarPx / 2;
  // The button shows the pointer over it once vell has the pointer: a press before that
  // would go to no one. The corner, away from the cross.
  constexpr Rgb kHovered{210, 210, 210};
  const int cornerX = screen->X + screen->Width - 2, cornerY = y - kBarPx / 2 + 1;
  for (const auto deadline = Clock::now() + milliseconds(10000);;) {
    ASSERT_TRUE(mutter_->MovePointer(x, y)) << mutter_->Log();
    if (pixel(mutter_->Screenshot(), cornerX, cornerY) == kHovered) break;
    ASSERT_LT(Clock::now(), deadline)
        << "the close button never showed the pointer over it; " << Stderr().substr(0, 3000);
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_TRUE(mutter_->Click()) << mutter_->Log();
  EXPECT_EQ(vell_->Wait(milliseconds(10000)), 0) << "(none: still running)";
  EXPECT_EQ(Stderr(), "");
}

}  // namespace
}  // namespace vell::e2e
