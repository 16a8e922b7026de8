// The real vell window on a private Xvfb: title and size, the display's scale, closing,
// losing the X server, idling, and that the first frames are white where nothing is drawn.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "tests/e2e/vell_fixture.hpp"

namespace vell::e2e {
namespace {

TEST_F(VellWindow, OpensTitledVellAt390By844WhiteOutsideTheBars) {
  StartVell();
  XClient client(server_.Display());
  const unsigned long window = WaitForFirstFrame(client);
  ASSERT_NE(window, 0u);
  const XClient::Size size = client.WindowSize(window);
  EXPECT_EQ(size.Width, 390);
  EXPECT_EQ(size.Height, 844);
  EXPECT_EQ(nonWhiteOutside(StableCapture(client, window), barsFor(390, 844)), "");
}

TEST_F(VellWindow, OpensAtTwoPixelsPerDpWhenXftDpiIs192) {
  XClient client(server_.Display());
  client.SetResources("Xft.dpi:\t192\n");
  StartVell();
  const unsigned long window = WaitForFirstFrame(client);
  ASSERT_NE(window, 0u);
  const XClient::Size size = client.WindowSize(window);
  EXPECT_EQ(size.Width, 780);
  EXPECT_EQ(size.Height, 1688);
}

TEST_F(VellWindow, ClosingEndsWithStatusZeroAndPrintsNothing) {
  StartVell();
  {
    XClient client(server_.Display());
    const unsigned long window = WaitForFirstFrame(client);
    ASSERT_NE(window, 0u);
    client.Close(window);
  }
  EXPECT_EQ(vell_->Wait(milliseconds(10000)), 0);
  EXPECT_EQ(Stderr(), "");
}

TEST_F(VellWindow, SigtermIsANormalClose) {
  StartVell();
  {
    XClient client(server_.Display());
    ASSERT_NE(WaitForFirstFrame(client), 0u);
  }
  vell_->Signal(SIGTERM);
  EXPECT_EQ(vell_->Wait(milliseconds(10000)), 0);
  EXPECT_EQ(Stderr(), "");
}

TEST_F(VellWindow, LosingTheDisplayEndsWithStatusOneAndOneLogLine) {
  StartVell();
  {
    // Our own connection must be gone before the server: Xlib would end this test too.
    XClient client(server_.Display());
    ASSERT_NE(WaitForFirstFrame(client), 0u);
  }
  server_.Kill();
  EXPECT_EQ(vell_->Wait(milliseconds(10000)), 1);
  const std::string err = Stderr();
  EXPECT_TRUE(IsOneLogLine(err)) << err;
}

// The toolkit's standard menu keys, as a user presses them on the focused window.
void pressKeys(const XServer& server, unsigned long window, const std::string& keys) {
  const std::string command = server.DisplayEnv() + " xdotool windowfocus --sync " +
                              std::to_string(window) + " key " + keys;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(VellWindow, CtrlQQuitsAsACloseDoes) {
  StartVell();
  {
    XClient client(server_.Display());
    const unsigned long window = WaitForFirstFrame(client);
    ASSERT_NE(window, 0u);
    pressKeys(server_, window, "ctrl+q");
  }
  EXPECT_EQ(vell_->Wait(milliseconds(10000)), 0);
  EXPECT_EQ(Stderr(), "");
}

// With no window manager on the server, the test takes its part and sees the request.
TEST_F(VellWindow, CtrlHAsksTheWindowManagerToIconifyAndKeepsRunning) {
  StartVell();
  XClient client(server_.Display());
  const unsigned long window = WaitForFirstFrame(client);
  ASSERT_NE(window, 0u);
  client.ActAsWindowManager();
  pressKeys(server_, window, "ctrl+h");
  EXPECT_TRUE(client.WaitForIconifyRequest(window, milliseconds(10000)));
  // Neither a plain "h" nor Ctrl+Shift+Q is a menu key. The window handles its events in
  // order: once it shows the frame of a size given after the keys, it has handled them, and
  // any request they made has reached the server before that frame.
  pressKeys(server_, window, "h ctrl+shift+q");
  client.Resize(window, 390, 830);
  WaitForPixel(client, window, 10, 800, barGrey);  // the bottom bar, 34 up from the new bottom
  EXPECT_FALSE(client.WaitForIconifyRequest(window, milliseconds(0)));
  EXPECT_TRUE(vell_->Running());
  EXPECT_EQ(Stderr(), "");
}

// This machine has no GPU: vell paints on the CPU, with no GL library in the process, and so
// runs on an X server without GLX too. The window speaks to the display itself: neither SDL
// nor libdecor, nor any audio library such a toolkit brings, is in the process either. With no
// session bus to ask for an accessibility bus, libdbus is never opened.
TEST_F(VellWindow, LoadsNoLibraryItHasNoUseFor) {
  StartVell({"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"});
  XClient client(server_.Display());
  const unsigned long window = WaitForFirstFrame(client);
  ASSERT_NE(window, 0u);
  WaitForPixel(client, window, 10, 810, barGrey);
  EXPECT_EQ(GlLibrariesOf(vell_->Pid()), "");
  const std::string maps = ReadFile("/proc/" + std::to_string(vell_->Pid()) + "/maps");
  ASSERT_NE(maps.find("libxcb"), std::string::npos) << "the maps were not read";
  for (const char* library :
       {"libSDL", "libdecor", "libpulse", "libasound", "libsndfile", "libdbus", "libsystemd"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " is loaded";
  }
}

// Without GLX the bars still show: painted on the CPU, and with GL too, which goes through
// EGL on the xcb connection.
class VellWithoutGlx : public ::testing::TestWithParam<bool> {};

TEST_P(VellWithoutGlx, ShowsTheBars) {
  const bool gl = GetParam();
  XServer server(Glx::Off);
  TempDir dir;
  XClient client(server.Display());
  Process vell({gl ? vellGlPath() : vellPath()}, {server.DisplayEnv()}, dir.Path("stdout"),
               dir.Path("stderr"));
  const unsigned long window = client.FindWindow("Vell", milliseconds(15000));
  ASSERT_NE(window, 0u);
  const auto deadline = Clock::now() + milliseconds(15000);
  XClient::Rgb corner;
  while (Clock::now() < deadline && !(corner.R == 230 && corner.G == 230 && corner.B == 230)) {
    std::this_thread::sleep_for(milliseconds(20));
    corner = client.PixelAt(window, 10, 810);
  }
  EXPECT_EQ(corner.R, 230);
  EXPECT_TRUE(vell.Running());
  EXPECT_EQ(GlLibrariesOf(vell.Pid()).empty(), !gl);
  EXPECT_EQ(ReadFile(dir.Path("stderr")), "");
}

INSTANTIATE_TEST_SUITE_P(Painter, VellWithoutGlx, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Gl" : "Cpu"; });

TEST_F(VellWindow, IdleWindowUsesNoCpu) {
  StartVell();
  XClient client(server_.Display());
  const unsigned long window = WaitForFirstFrame(client);
  ASSERT_NE(window, 0u);
  // Start-up is over once both bars are painted and the picture no longer changes.
  WaitForPixel(client, window, 10, 10, barGrey);
  WaitForPixel(client, window, 10, 810, barGrey);
  (void)StableCapture(client, window);
  const ProcessUsage before = ReadUsage(vell_->Pid());
  std::this_thread::sleep_for(milliseconds(5000));
  const ProcessUsage after = ReadUsage(vell_->Pid());
  EXPECT_EQ(after.CpuTicks - before.CpuTicks, 0);
  EXPECT_EQ(after.VoluntarySwitches - before.VoluntarySwitches, 0);
}

}  // namespace
}  // namespace vell::e2e
