// The real vell window on Wayland, on weston nested in a private Xvfb: the
// screen it shows at output scale 1 and 2, its app_id, a resize from the compositor, the
// decoration's close button, and the compositor going away.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "cmd/vell-snapshot/snapshot.hpp"
#include "tests/e2e/screen_match.hpp"
#include "tests/e2e/fault_fixture.hpp"
#include "tests/e2e/vell_fixture.hpp"
#include "tests/e2e/weston_session.hpp"
#include "vell_app_id.hpp"

namespace vell::e2e {
namespace {

class VellOnWayland : public ::testing::Test {
 protected:
  void Start(int scale, const std::vector<std::string>& program = {vellPath()}) {
    StartCompositor(scale);
    vell_ = std::make_unique<Process>(program, weston_->ClientEnv(), dir_.Path("stdout"),
                                      dir_.Path("stderr"));
  }

  void StartCompositor(int scale) {
    scale_ = scale;
    // Room below weston's panel for the window with its decoration and shadow, so that it
    // is placed whole.
    weston_ = std::make_unique<Weston>(server_, scale, 700, 1150);
    client_ = std::make_unique<XClient>(server_.Display());
    output_ = Weston::OutputWindow(*client_);
    ASSERT_NE(output_, 0u) << weston_->Log();
    MovePointerAway();
  }

  // The screen once the output shows it laid out and drawn exactly as vell-snapshot draws
  // it at that size; `notSize` skips a screen of that size (the one before a resize).
  std::optional<Screen> WaitForScreen(std::optional<Screen> notSize = std::nullopt) {
    const auto deadline = Clock::now() + milliseconds(20000);
    std::string why = "no screen in the output";
    while (Clock::now() < deadline) {
      const Image shown = client_->Capture(output_);
      const std::optional<Screen> screen = findScreen(shown, 10 * scale_);
      if (screen &&
          !(notSize && notSize->Width == screen->Width && notSize->Height == screen->Height)) {
        auto want = snapshot::RenderScreen({.WidthPx = screen->Width,
                                            .HeightPx = screen->Height,
                                            .Scale = static_cast<float>(scale_)});
        if (!want.Ok()) {
          ADD_FAILURE() << want.ErrorText();
          return std::nullopt;
        }
        why = difference(shown, *screen, want.Value());
        if (why.empty()) {
          return screen;
        }
      }
      std::this_thread::sleep_for(milliseconds(100));
    }
    ADD_FAILURE() << why << "; stderr: " << Stderr();
    return std::nullopt;
  }

  // A click on the decoration's title bar, `fromRightDp` in from the screen's right edge and
  // `aboveDp` above its top edge.
  void ClickTitleBar(const Screen& screen, int fromRightDp, int aboveDp) {
    PointerTo(screen.X + screen.Width - fromRightDp * scale_, screen.Y - aboveDp * scale_,
              " sleep 0.2 click 1");
    MovePointerAway();
  }

  // Onto weston's panel: the pointer is drawn over whatever is under it.
  void MovePointerAway() { PointerTo(300, 2); }

  // weston's X11 backend tracks the pointer by its motion from where it entered the output
  // window, so every move leaves that window first and enters it at the point.
  void PointerTo(int x, int y, const std::string& then = "") {
    const std::string command = server_.DisplayEnv() + " xdotool mousemove " +
                                std::to_string(kScreenWidthPx - 1) + " " +
                                std::to_string(kScreenHeightPx - 1) + " sleep 0.1 mousemove " +
                                std::to_string(x) + " " + std::to_string(y) + then;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  std::string Stderr() const { return ReadFile(dir_.Path("stderr")); }

  // Larger than the output at either scale: room for the pointer outside it.
  static constexpr int kScreenWidthPx = 1500, kScreenHeightPx = 2400;
  XServer server_{Glx::On, kScreenWidthPx, kScreenHeightPx};
  TempDir dir_;
  std::unique_ptr<Weston> weston_;
  std::unique_ptr<XClient> client_;
  unsigned long output_ = 0;
  std::unique_ptr<Process> vell_;
  int scale_ = 1;
};

class VellOnWaylandAtScale : public VellOnWayland, public ::testing::WithParamInterface<int> {};

TEST_P(VellOnWaylandAtScale, ShowsWhatOffscreenRendersAtThePixelSizeOfTheOutputScale) {
  ASSERT_NO_FATAL_FAILURE(Start(GetParam()));
  const std::optional<Screen> screen = WaitForScreen();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->Width, 390 * GetParam());
  EXPECT_EQ(screen->Height, 844 * GetParam());
  EXPECT_TRUE(vell_->Running());
  EXPECT_EQ(Stderr(), "");
  // Painted on the CPU into wl_shm buffers: this machine has no GPU.
  EXPECT_EQ(GlLibrariesOf(vell_->Pid()), "");
}

INSTANTIATE_TEST_SUITE_P(OutputScale, VellOnWaylandAtScale, ::testing::Values(1, 2));

// The GL window path on Wayland: an EGL surface on the window, painted by the GL painter.
TEST_F(VellOnWayland, ThePathForcedToGlShowsTheSameScreen) {
  ASSERT_NO_FATAL_FAILURE(Start(1, {vellGlPath()}));
  const std::optional<Screen> screen = WaitForScreen();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->Width, 390);
  EXPECT_NE(GlLibrariesOf(vell_->Pid()), "");
  EXPECT_EQ(Stderr(), "");
}

// Docks and task switchers match a Wayland window to its desktop entry by its app_id: the
// compositor knows the window by the application id.
TEST_F(VellOnWayland, TheCompositorKnowsTheWindowByTheApplicationId) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  ASSERT_TRUE(WaitForScreen());
  const std::string graph = weston_->SceneGraph();
  const std::string label = "top-level window 'Vell' of ";
  const std::size_t at = graph.find(label);
  ASSERT_NE(at, std::string::npos) << graph;
  const std::size_t appId = at + label.size();
  EXPECT_EQ(graph.substr(appId, graph.find(',', appId) - appId), desktop::kAppId);
}

// The decoration's buttons, right to left: close, maximise, minimise, 32 Dp apart, on a
// title bar above the screen.
constexpr int kCloseFromRightDp = 17, kMaximiseFromRightDp = 49, kTitleBarAboveDp = 12;

TEST_F(VellOnWayland, MaximisingLaysTheScreenOutAgain) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  const std::optional<Screen> before = WaitForScreen();
  ASSERT_TRUE(before);
  ClickTitleBar(*before, kMaximiseFromRightDp, kTitleBarAboveDp);
  const std::optional<Screen> after = WaitForScreen(before);
  ASSERT_TRUE(after);
  EXPECT_GT(after->Width, before->Width);
  EXPECT_GT(after->Height, before->Height);
  EXPECT_EQ(Stderr(), "");
}

TEST_F(VellOnWayland, TheCloseButtonEndsWithStatusZeroAndPrintsNothing) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  const std::optional<Screen> screen = WaitForScreen();
  ASSERT_TRUE(screen);
  ClickTitleBar(*screen, kCloseFromRightDp, kTitleBarAboveDp);
  EXPECT_EQ(vell_->Wait(milliseconds(10000)), 0);
  EXPECT_EQ(Stderr(), "");
}

class CompositorKilled : public VellOnWayland, public ::testing::WithParamInterface<int> {};

TEST_P(CompositorKilled, EndsWithStatusOneAndOneLogLineNamingIt) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  ASSERT_TRUE(WaitForScreen());
  weston_->Signal(GetParam());
  ASSERT_TRUE(weston_->Wait(milliseconds(10000)));
  EXPECT_EQ(vell_->Wait(milliseconds(2000)), 1) << "(128 + n is signal n; none: still running)";
  const std::string err = Stderr();
  EXPECT_TRUE(IsOneLogLine(err)) << err;
  EXPECT_NE(err.find("Wayland compositor"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(BySignal, CompositorKilled, ::testing::Values(SIGTERM, SIGKILL));

// The compositor alive, the connection ended for a request it refused: one line naming the
// interface and the error, not a lost compositor.
TEST_F(VellOnWayland, AProtocolErrorEndsWithStatusOneAndOneLineNamingIt) {
  ASSERT_NO_FATAL_FAILURE(Start(1, {faultProgramPath(), "protocol-error"}));
  ASSERT_EQ(WaitForLine(dir_.Path("stdout"), milliseconds(20000)), "sent") << Stderr();
  EXPECT_EQ(vell_->Wait(milliseconds(5000)), 1) << "(none: still running)";
  const std::string err = Stderr();
  EXPECT_TRUE(IsOneLogLine(err)) << err;
  // wl_surface.set_buffer_transform with a transform outside the enum: invalid_transform. The
  // surface is named by its interface when libwayland dispatched the error, by its id and the
  // compositor's message when another thread's read met the end of the stream first.
  EXPECT_NE(err.find("Wayland protocol error"), std::string::npos) << err;
  EXPECT_TRUE(err.find("error 1 on wl_surface@") != std::string::npos ||
              err.find("error 1 on object @") != std::string::npos)
      << err;
  EXPECT_EQ(err.find("connection lost"), std::string::npos) << err;
}

// A connection handed over by the program that starts vell (WAYLAND_SOCKET) is the one the
// window uses, and it is watched: WAYLAND_DISPLAY names no compositor here, so no other connection
// could have made the window the compositor knows.
TEST_F(VellOnWayland, AHandedOverConnectionIsTheWindowsAndIsWatched) {
  ASSERT_NO_FATAL_FAILURE(StartCompositor(1));
  std::string runtimeDir;
  for (const std::string& var : weston_->ClientEnv()) {
    if (var.rfind("XDG_RUNTIME_DIR=", 0) == 0) runtimeDir = var.substr(16);
  }
  const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);  // inherited by vell
  ASSERT_GE(socketFd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = runtimeDir + "/" + Weston::kSocket;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::copy(path.begin(), path.end(), address.sun_path);
  ASSERT_EQ(connect(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  std::vector<std::string> env = weston_->ClientEnv();
  env.push_back("WAYLAND_SOCKET=" + std::to_string(socketFd));
  env.push_back("WAYLAND_DISPLAY=vell-no-such-compositor");
  vell_ = std::make_unique<Process>(std::vector<std::string>{vellPath()}, env, dir_.Path("stdout"),
                                    dir_.Path("stderr"));
  close(socketFd);
  const auto deadline = Clock::now() + milliseconds(20000);
  while (weston_->SceneGraph().find("top-level window 'Vell'") == std::string::npos) {
    ASSERT_LT(Clock::now(), deadline) << "no window; stderr: " << Stderr();
    std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_EQ(Stderr(), "");
  weston_->Signal(SIGKILL);
  ASSERT_TRUE(weston_->Wait(milliseconds(10000)));
  EXPECT_EQ(vell_->Wait(milliseconds(2000)), 1) << "(none: still running)";
  const std::string err = Stderr();
  EXPECT_TRUE(IsOneLogLine(err)) << err;
  EXPECT_NE(err.find("Wayland compositor"), std::string::npos) << err;
}

}  // namespace
}  // namespace vell::e2e
