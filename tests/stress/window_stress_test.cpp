// The real vell window under pressure on a private Xvfb: a storm of resizes, the X server
// killed while resizes are still arriving, and a server without GLX.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/e2e/vell_fixture.hpp"
#include "tests/stress/resizer.hpp"

namespace vell::e2e {
namespace {

struct Memory {
  long long RssKb = 0, PeakKb = 0;
};

Memory readMemory(pid_t pid) {
  Memory memory;
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) memory.RssKb = std::stoll(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) memory.PeakKb = std::stoll(line.substr(6));
  }
  return memory;
}

// Why the capture does not show both bars laid out for widthPx × heightPx; empty when it does.
std::string layoutMismatch(const Image& img, int widthPx, int heightPx) {
  if (img.Width != widthPx || img.Height != heightPx) {
    return "captured " + std::to_string(img.Width) + "x" + std::to_string(img.Height);
  }
  const struct {
    int X, Y;
    Rgb Want;
  } probes[] = {
      {10, 10, barGrey},
      {widthPx - 11, 10, barGrey},
      {widthPx - 11, 89, barGrey},
      {9, 50, white},
      {widthPx - 10, 50, white},
      {20, 90, white},
      {10, heightPx - 34, barGrey},
      {widthPx - 11, heightPx - 11, barGrey},
      {widthPx - 10, heightPx - 20, white},
      {20, heightPx - 10, white},
  };
  for (const auto& probe : probes) {
    const Rgb got = pixel(img, probe.X, probe.Y);
    if (got != probe.Want) {
      return "(" + std::to_string(probe.X) + "," + std::to_string(probe.Y) + ") is (" +
             std::to_string(got.R) + "," + std::to_string(got.G) + "," + std::to_string(got.B) +
             ")";
    }
  }
  const std::string outside = nonWhiteOutside(img, barsFor(widthPx, heightPx));
  return outside.empty() ? "" : "painted outside the bars: " + outside;
}

// Why the window never showed that layout, or empty once it does.
std::string waitForLayout(XClient& client, unsigned long window, int widthPx, int heightPx,
                          milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string why;
  do {
    const Image img = client.Capture(window);
    why = layoutMismatch(img, widthPx, heightPx);
    if (why.empty()) return "";
    std::this_thread::sleep_for(milliseconds(20));
  } while (Clock::now() < deadline);
  return why;
}

constexpr long long kMiB = 1024;  // in kB

TEST_F(VellWindow, TwoThousandResizesLeaveItResponsiveWithBoundedMemory) {
  StartVell();
  XClient client(server_.Display());
  const unsigned long window = WaitForFirstFrame(client);
  ASSERT_NE(window, 0u);
  ASSERT_EQ(waitForLayout(client, window, 390, 844, milliseconds(15000)), "");
  const Memory before = readMemory(vell_->Pid());

  std::minstd_rand random(20261220);
  std::uniform_int_distribution<int> side(1, 1200);
  for (int i = 0; i < 2000; ++i) {
    const int widthPx = side(random), heightPx = side(random);
    client.Resize(window, widthPx, heightPx);
  }
  // A size of its own after the storm: the window must catch up with it.
  client.Resize(window, 517, 733);
  EXPECT_EQ(waitForLayout(client, window, 517, 733, milliseconds(30000)), "");
  const Memory after = readMemory(vell_->Pid());

  client.Resize(window, 401, 655);
  EXPECT_EQ(waitForLayout(client, window, 401, 655, milliseconds(10000)), "");
  EXPECT_EQ(layoutMismatch(StableCapture(client, window), 401, 655), "");
  EXPECT_TRUE(vell_->Running());
  EXPECT_LT(after.RssKb - before.RssKb, 50 * kMiB)
      << "RSS " << before.RssKb << " kB before, " << after.RssKb << " kB after";
  EXPECT_LT(after.PeakKb - before.RssKb, 50 * kMiB)
      << "RSS " << before.RssKb << " kB before, peak " << after.PeakKb << " kB";
  EXPECT_EQ(Stderr(), "");
}

class DisplayLostWhileResizing : public VellWindow, public ::testing::WithParamInterface<int> {};

TEST_P(DisplayLostWhileResizing, EndsWithStatusOneAndOneLogLine) {
  StartVell();
  unsigned long window = 0;
  {
    // Our own connection must be gone before the server: Xlib would end this test too.
    XClient client(server_.Display());
    window = WaitForFirstFrame(client);
  }
  ASSERT_NE(window, 0u);
  {
    stress::Resizer resizer(server_.Display(), window);
    std::this_thread::sleep_for(milliseconds(GetParam()));
    server_.Kill();
  }
  EXPECT_EQ(vell_->Wait(milliseconds(10000)), 1) << "(128 + n is signal n; none: still running)";
  const std::string err = Stderr();
  EXPECT_TRUE(std::regex_match(
      err, std::regex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [^\n]+\n")))
      << err;
}

// Resizing for this many milliseconds before the server dies.
INSTANTIATE_TEST_SUITE_P(AfterMs, DisplayLostWhileResizing, ::testing::Values(0, 30, 300, 1500));

// Painting with GL where the EGL library finds no driver to run it.
TEST(VellWithoutEglDriverStress, EndsPromptlyWithOneLineNamingTheGlFailure) {
  XServer server;
  TempDir dir;
  Process vell({vellGlPath()},
               {server.DisplayEnv(), "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json"},
               dir.Path("stdout"), dir.Path("stderr"));
  EXPECT_EQ(vell.Wait(milliseconds(10000)), 1);
  const std::string err = ReadFile(dir.Path("stderr"));
  EXPECT_TRUE(std::regex_match(
      err, std::regex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [^\n]+\n")))
      << err;
  EXPECT_TRUE(std::regex_search(err, std::regex("GLX|GL|[Cc]ontext|OpenGL"))) << err;
  EXPECT_EQ(ReadFile(dir.Path("stdout")), "");
}

}  // namespace
}  // namespace vell::e2e
