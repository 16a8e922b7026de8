// The real vell window on a private Xvfb: title and size, the display's scale, closing,
// losing the X server, idling, and that the first frames are white where nothing is drawn.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <thread>

#include "tests/e2e/vell_fixture.hpp"

namespace vell::e2e {
namespace {

// One line "YYYY/MM/DD hh:mm:ss text" with a non-empty text and a final line feed.
bool isOneLogLine(const std::string& text) {
  const std::string shape = "dddd/dd/dd dd:dd:dd ";
  if (text.size() < shape.size() + 2 || text.back() != '\n') {
    return false;
  }
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) {
      return false;
    }
  }
  return text.find('\n') == text.size() - 1;
}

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
  EXPECT_TRUE(isOneLogLine(err)) << err;
}

TEST(VellWithoutGlx, EndsWithStatusOneAndOneLogLine) {
  XServer server(Glx::Off);
  TempDir dir;
  Process vell({vellPath()}, {server.DisplayEnv()}, dir.Path("stdout"), dir.Path("stderr"));
  EXPECT_EQ(vell.Wait(milliseconds(10000)), 1);
  const std::string err = ReadFile(dir.Path("stderr"));
  EXPECT_TRUE(isOneLogLine(err)) << err;
  EXPECT_NE(err.find("GLX"), std::string::npos) << err;
}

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
