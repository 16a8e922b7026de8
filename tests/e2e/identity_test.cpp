// The real window carries the application's identity on X11: its class (both names of
// WM_CLASS) is the application id, which the desktop entry names as its StartupWMClass, and
// its icon (_NET_WM_ICON) holds every size a task bar or switcher shows, each exactly the
// picture rendered for that size. (On Wayland the app_id: wayland_test.cpp.) It also asks
// the window manager for the minimum size its bars need.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/vell_fixture.hpp"
#include "vell_app_id.hpp"
#include "vell_desktop.hpp"

namespace vell::e2e {
namespace {

// The compiled-in picture of `sizePx`, decoded; empty when there is none.
Image compiledIn(int sizePx) {
  for (const toolkit::embed::File& file : desktop::IconFiles().All()) {
    auto img = toolkit::image::DecodePng(file.Data);
    if (img && img.Value().Width == sizePx) {
      return std::move(img).Value();
    }
  }
  return {};
}

TEST_F(VellWindow, CarriesTheApplicationIdAsItsClassAndItsIconAtEverySize) {
  StartVell();
  XClient client(server_.Display());
  const unsigned long window = WaitForFirstFrame(client);
  ASSERT_NE(window, 0u);

  const XClient::Class names = client.WindowClass(window);
  EXPECT_EQ(names.Instance, desktop::kAppId);
  EXPECT_EQ(names.Name, desktop::kAppId);

  const std::vector<Image> icons = client.WindowIcons(window);
  std::vector<int> sizesPx;
  for (const Image& icon : icons) {
    EXPECT_EQ(icon.Width, icon.Height);
    sizesPx.push_back(icon.Width);
  }
  EXPECT_EQ(sizesPx, (std::vector<int>{16, 24, 32, 48, 64, 128}));
  for (const Image& icon : icons) {
    SCOPED_TRACE("the " + std::to_string(icon.Width) + " px icon");
    const Image want = compiledIn(icon.Width);
    ASSERT_EQ(want.Width, icon.Width);
    EXPECT_TRUE(icon.Pixels == want.Pixels);
  }
  client.Close(window);
  EXPECT_EQ(vell_->Wait(milliseconds(10000)), 0);
  EXPECT_EQ(Stderr(), "");
}

// A window manager lets the window shrink no further than the bars still fit: the minimum
// size comes with the first content, well under the opening size.
TEST_F(VellWindow, AsksForAMinimumSizeUnderItsOpeningSize) {
  StartVell();
  XClient client(server_.Display());
  const unsigned long window = WaitForFirstFrame(client);
  ASSERT_NE(window, 0u);
  const auto deadline = Clock::now() + milliseconds(10000);
  while (client.MinSize(window).Width == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  const XClient::Size min = client.MinSize(window), opening = client.WindowSize(window);
  EXPECT_GT(min.Width, 0);
  EXPECT_GT(min.Height, 0);
  EXPECT_LT(min.Width, opening.Width);
  EXPECT_LT(min.Height, opening.Height);
  client.Close(window);
  EXPECT_EQ(vell_->Wait(milliseconds(10000)), 0);
}

}  // namespace
}  // namespace vell::e2e
