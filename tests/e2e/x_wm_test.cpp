// The vell window under the window managers of the big desktops on X11, headless on Xvfb:
// mutter (GNOME) and KWin (Plasma), each on a session bus of its own. The frame shows the
// window's title; the window destroyed by another client ends vell with status 1 and one log
// line of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/vell_fixture.hpp"

namespace vell::e2e {
namespace {

struct WindowManagerRow {
  const char* Name;
  std::vector<std::string> Argv;
};

void PrintTo(const WindowManagerRow& row, std::ostream* out) { *out << row.Name; }

// A window manager on `server`, under dbus-run-session, with a home and runtime directory of
// its own; running once it has announced itself on the root window.
class WindowManager {
 public:
  WindowManager(const XServer& server, const std::vector<std::string>& argv) {
    std::vector<std::string> command{"dbus-run-session", "--"};
    command.insert(command.end(), argv.begin(), argv.end());
    process_ = std::make_unique<Process>(
        command,
        std::vector<std::string>{server.DisplayEnv(), "HOME=" + dir_.Path(""),
                                 "XDG_RUNTIME_DIR=" + dir_.Path(""), "WAYLAND_DISPLAY",
                                 "DBUS_SESSION_BUS_ADDRESS"},
        "/dev/null", dir_.Path("wm.log"));
    XClient client(server.Display());
    if (client.WindowManagerName(milliseconds(30000)).empty()) {
      throw std::runtime_error(argv[0] + " did not start: " + Log());
    }
  }
  // dbus-run-session stops its bus once its program has ended, not when it is killed itself.
  ~WindowManager() {
    std::istringstream children(ReadFile("/proc/" + std::to_string(process_->Pid()) + "/task/" +
                                         std::to_string(process_->Pid()) + "/children"));
    for (pid_t child; children >> child;) {
      if (ReadFile("/proc/" + std::to_string(child) + "/comm") != "dbus-daemon\n") {
        kill(child, SIGTERM);
      }
    }
    process_->Wait(milliseconds(10000));
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  std::string Log() const { return ReadFile(dir_.Path("wm.log")); }
  bool Running() { return process_->Running(); }

 private:
  TempDir dir_;
  std::unique_ptr<Process> process_;
};

class UnderAWindowManager : public ::testing::TestWithParam<WindowManagerRow> {
 protected:
  UnderAWindowManager() : wm_(server_, GetParam().Argv) {}

  // The window once the window manager has framed it and vell has drawn its bars.
  unsigned long StartVell(XClient& client) {
    vell_ = std::make_unique<Process>(std::vector<std::string>{vellPath()},
                                      std::vector<std::string>{server_.DisplayEnv()},
                                      dir_.Path("stdout"), dir_.Path("stderr"));
    const unsigned long window = client.FindWindow("Vell", milliseconds(15000));
    if (window == 0) {
      ADD_FAILURE() << "no window titled Vell appeared; window manager: " << wm_.Log();
      return 0;
    }
    const auto deadline = Clock::now() + milliseconds(15000);
    while (Clock::now() < deadline) {
      const XClient::Rgb corner = client.PixelAt(window, 10, client.WindowSize(window).Height - 34);
      if (client.FrameExtents(window).Top > 0 && corner.R == barGrey.R && corner.G == barGrey.G &&
          corner.B == barGrey.B) {
        return window;
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
    ADD_FAILURE() << "the window was not framed, or its bars not drawn; top extent "
                  << client.FrameExtents(window).Top;
    return 0;
  }

  std::string Stderr() const { return ReadFile(dir_.Path("stderr")); }

  XServer server_;
  WindowManager wm_;
  TempDir dir_;
  std::unique_ptr<Process> vell_;
};

// What the frame shows above the window, read from the root window (where a compositing
// window manager's picture is): how much of it is black, and how many pixels in its middle
// half stand out from its commonest colour, as a title's letters do.
struct TitleBar {
  long Pixels = 0, Black = 0, Standing = 0;
};

TitleBar readTitleBar(XClient& client, unsigned long window) {
  const XClient::Point origin = client.ScreenOrigin(window);
  const XClient::Extents extents = client.FrameExtents(window);
  const int widthPx = client.WindowSize(window).Width;
  const Image bar =
      client.Capture(client.Root(), origin.X, origin.Y - extents.Top, widthPx, extents.Top);
  TitleBar seen;
  std::map<std::uint32_t, long> counts;
  for (int y = 0; y < bar.Height; ++y) {
    for (int x = 0; x < bar.Width; ++x) {
      const Rgb p = pixel(bar, x, y);
      ++counts[static_cast<std::uint32_t>(p.R << 16 | p.G << 8 | p.B)];
      ++seen.Pixels;
      seen.Black += p == Rgb{0, 0, 0} ? 1 : 0;
    }
  }
  if (counts.empty()) return seen;
  std::uint32_t common = 0;
  long most = 0;
  for (const auto& [colour, count] : counts) {
    if (count > most) {
      most = count;
      common = colour;
    }
  }
  const Rgb background{static_cast<int>(common >> 16), static_cast<int>(common >> 8 & 0xff),
                       static_cast<int>(common & 0xff)};
  for (int y = 0; y < bar.Height; ++y) {
    for (int x = bar.Width / 4; x < bar.Width * 3 / 4; ++x) {
      const Rgb p = pixel(bar, x, y);
      const int distance = std::abs(p.R - background.R) + std::abs(p.G - background.G) +
                           std::abs(p.B - background.B);
      seen.Standing += distance > 96 ? 1 : 0;
    }
  }
  return seen;
}

TEST_P(UnderAWindowManager, TheFrameShowsTheTitle) {
  XClient client(server_.Display());
  const unsigned long window = StartVell(client);
  ASSERT_NE(window, 0u);
  // The frame is drawn after the window is framed: looked at until it shows a title.
  TitleBar bar;
  const auto deadline = Clock::now() + milliseconds(15000);
  while (Clock::now() < deadline) {
    bar = readTitleBar(client, window);
    if (bar.Pixels > 0 && bar.Black * 2 < bar.Pixels && bar.Standing >= 20) break;
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_GT(bar.Pixels, 0);
  EXPECT_LT(bar.Black * 2, bar.Pixels) << "the title bar is black";
  EXPECT_GE(bar.Standing, 20) << "no title in the title bar";
  EXPECT_TRUE(vell_->Running());
  EXPECT_EQ(Stderr(), "");
}

// XDestroyWindow from another client (xdotool's windowclose): the window is gone under vell.
TEST_P(UnderAWindowManager, TheWindowDestroyedByAnotherClientEndsWithOneLogLine) {
  XClient client(server_.Display());
  const unsigned long window = StartVell(client);
  ASSERT_NE(window, 0u);
  const std::string destroy =
      server_.DisplayEnv() + " xdotool windowclose " + std::to_string(window);
  ASSERT_EQ(std::system(destroy.c_str()), 0) << destroy;
  EXPECT_EQ(vell_->Wait(milliseconds(10000)), 1) << "(none: still running)";
  const std::string err = Stderr();
  EXPECT_TRUE(IsOneLogLine(err)) << err;
  EXPECT_NE(err.find("destroyed"), std::string::npos) << err;
  EXPECT_TRUE(wm_.Running()) << wm_.Log();
}

INSTANTIATE_TEST_SUITE_P(
    WindowManagers, UnderAWindowManager,
    ::testing::Values(WindowManagerRow{"Mutter", {"mutter", "--x11", "--replace", "--sm-disable"}},
                      WindowManagerRow{"KWin", {"kwin_x11", "--replace"}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vell::e2e
