// The desktop's scale followed while vell runs: Xft.dpi in the root window's resources, and an
// XSETTINGS manager's Xft/DPI, which takes precedence. Each change keeps the window's size in
// Dp and lays the screen out again at the new scale, so the window shows what vell-snapshot
// renders at that size and scale.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "cmd/vell-snapshot/snapshot.hpp"
#include "tests/e2e/screen_match.hpp"
#include "tests/e2e/vell_fixture.hpp"
#include "tests/e2e/xsettings_fixture.hpp"

namespace vell::e2e {
namespace {

struct Scaled {
  float PxPerDp;
  int WidthPx, HeightPx;
};

// Empty once the window is `want`'s size and shows exactly its screen; else what was seen
// last, when the wait runs out.
std::string awaitScreen(XClient& client, unsigned long window, const Scaled& want) {
  auto rendered = snapshot::RenderScreen(
      {.WidthPx = want.WidthPx, .HeightPx = want.HeightPx, .Scale = want.PxPerDp});
  if (!rendered.Ok()) return rendered.ErrorText();
  std::string why = "never looked";
  const auto deadline = Clock::now() + milliseconds(15000);
  while (Clock::now() < deadline) {
    const XClient::Size size = client.WindowSize(window);
    if (size.Width != want.WidthPx || size.Height != want.HeightPx) {
      why = "the window is " + std::to_string(size.Width) + "x" + std::to_string(size.Height);
    } else {
      why = difference(client.Capture(window), Screen{0, 0, want.WidthPx, want.HeightPx},
                       rendered.Value());
      if (why.empty()) return "";
    }
    std::this_thread::sleep_for(milliseconds(50));
  }
  return why;
}

constexpr Scaled kAt96{1, 390, 844}, kAt144{1.5f, 585, 1266}, kAt192{2, 780, 1688};

TEST_F(VellWindow, FollowsXftDpiInTheResourcesWhileItRuns) {
  XClient client(server_.Display());
  StartVell();
  const unsigned long window = client.FindWindow("Vell", milliseconds(15000));
  ASSERT_NE(window, 0u);
  EXPECT_EQ(awaitScreen(client, window, kAt96), "");
  client.SetResources("Xft.dpi:\t192\n");
  EXPECT_EQ(awaitScreen(client, window, kAt192), "") << "after 96 -> 192 dpi";
  client.SetResources("Xft.dpi:\t144\n");
  EXPECT_EQ(awaitScreen(client, window, kAt144), "") << "after 192 -> 144 dpi";
  EXPECT_TRUE(vell_->Running());
  EXPECT_EQ(Stderr(), "");
}

TEST_F(VellWindow, AnXsettingsManagersDpiTakesPrecedenceAndIsFollowed) {
  XClient client(server_.Display());
  client.SetResources("Xft.dpi:\t192\n");
  XsettingsManager manager(server_, 144);
  StartVell();
  const unsigned long window = client.FindWindow("Vell", milliseconds(15000));
  ASSERT_NE(window, 0u);
  EXPECT_EQ(awaitScreen(client, window, kAt144), "");
  manager.SetDpi(96);
  EXPECT_EQ(awaitScreen(client, window, kAt96), "") << "after the manager's 144 -> 96 dpi";
  // Without a manager the resources count again.
  EXPECT_EQ(manager.Stop(), 0);
  EXPECT_EQ(awaitScreen(client, window, kAt192), "") << "after the manager ended";
  EXPECT_EQ(Stderr(), "");
}

}  // namespace
}  // namespace vell::e2e
