// The native Wayland backend (internal/toolkit/platform/wayland), driven by
// vell-wayland-backend-probe: on weston nested in a private Xvfb (Vell's own decorations),
// on headless sway (the compositor's) and cage (a kiosk that asks the client to decorate).
// What each shows against vell-snapshot, the frames in the protocol trace, the title bar's
// buttons and its redraws, the keys, and the compositor going away or ending the connection.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cmd/vell-snapshot/snapshot.hpp"
#include "tests/e2e/screen_match.hpp"
#include "tests/e2e/vell_fixture.hpp"
#include "tests/e2e/wayland_trace.hpp"
#include "tests/e2e/weston_input.hpp"
#include "tests/e2e/weston_session.hpp"
#include "tests/e2e/wlroots_session.hpp"
#include "vell_app_id.hpp"

namespace vell::e2e {
namespace {

constexpr const char* kProbe = WAYLAND_BACKEND_PROBE;

std::string traceText(const SurfaceTrace& trace) {
  std::string text = std::to_string(trace.Frames) + " frames";
  for (const std::string& fault : trace.Faults) text += "\n  " + fault;
  return text;
}

// The title bar's frames in a WAYLAND_DEBUG=client trace: buffers attached to the surface of
// the first subsurface made (the bar); -1 when there is none.
int titleBarRedraws(const std::string& trace) {
  const std::string made = "get_subsurface(new id wl_subsurface@";
  const std::size_t at = trace.find(made);
  if (at == std::string::npos) return -1;
  const std::size_t surface = trace.find("wl_surface@", at);
  const std::string bar = trace.substr(surface, trace.find(',', surface) - surface);
  int redraws = 0;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" -> " + bar + ".attach(wl_buffer@") != std::string::npos) ++redraws;
  }
  return redraws;
}

// Whether the screen shows exactly what vell-snapshot renders at its size and `scale`; the
// reason when it does not.
std::string screenDifference(const Image& shown, const std::optional<Screen>& screen, int scale) {
  if (!screen) return "no screen in the output";
  auto want = snapshot::RenderScreen(
      {.WidthPx = screen->Width, .HeightPx = screen->Height, .Scale = static_cast<float>(scale)});
  if (!want.Ok()) return want.ErrorText();
  return difference(shown, *screen, want.Value());
}

class ProbeOnWeston : public ::testing::Test {
 protected:
  void Start(int scale, std::vector<std::string> args = {},
             Weston::Renderer renderer = Weston::Renderer::Gl) {
    scale_ = scale;
    weston_ = std::make_unique<Weston>(server_, scale, 700, 1150, renderer);
    client_ = std::make_unique<XClient>(server_.Display());
    output_ = Weston::OutputWindow(*client_);
    ASSERT_NE(output_, 0u) << weston_->Log();
    ASSERT_TRUE(Xdotool(server_, pointerTo(300, 2)));
    std::vector<std::string> env = weston_->ClientEnv();
    env.push_back("WAYLAND_DEBUG=client");
    args.insert(args.begin(), kProbe);
    probe_ = std::make_unique<Process>(args, env, dir_.Path("stdout"), dir_.Path("stderr"));
  }

  std::optional<Screen> WaitForScreen(std::optional<Screen> notSize = std::nullopt) {
    std::string why;
    for (const auto deadline = Clock::now() + milliseconds(20000); Clock::now() < deadline;) {
      const Image shown = client_->Capture(output_);
      const std::optional<Screen> screen = findScreen(shown, 10 * scale_);
      const bool skipped =
          screen && notSize && notSize->Width == screen->Width && notSize->Height == screen->Height;
      if (!skipped) {
        why = screenDifference(shown, screen, scale_);
        if (why.empty()) return screen;
      }
      std::this_thread::sleep_for(milliseconds(100));
    }
    ADD_FAILURE() << why << "; stderr: " << OwnLines();
    return std::nullopt;
  }

  // The probe's own lines: WAYLAND_DEBUG goes to stderr with them.
  std::string Stderr() const { return ReadFile(dir_.Path("stderr")); }
  std::string OwnLines() const {
    std::string own;
    std::istringstream lines(Stderr());
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line[0] != '[') own += line + "\n";
    }
    return own;
  }
  std::string Trace() const { return Stderr(); }

  // Onto the title bar, `fromRightDp` in from the screen's right edge, 12 Dp above its top.
  std::string ToTitleBar(const Screen& screen, int fromRightDp) const {
    return pointerTo(screen.X + screen.Width - fromRightDp * scale_, screen.Y - 12 * scale_);
  }

  XServer server_{Glx::On, kWestonScreenWidthPx, kWestonScreenHeightPx};
  TempDir dir_;
  std::unique_ptr<Weston> weston_;
  std::unique_ptr<XClient> client_;
  unsigned long output_ = 0;
  std::unique_ptr<Process> probe_;
  int scale_ = 1;
};

class ProbeOnWestonAtScale : public ProbeOnWeston, public ::testing::WithParamInterface<int> {};

// CPU frames (the machine has no GPU) at the output's scale, the window known by its app_id.
TEST_P(ProbeOnWestonAtScale, ShowsTheScreenAtTheOutputsScaleUnderItsOwnTitleBar) {
  ASSERT_NO_FATAL_FAILURE(Start(GetParam()));
  const std::optional<Screen> screen = WaitForScreen();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->Width, 390 * GetParam());
  EXPECT_EQ(screen->Height, 844 * GetParam());
  EXPECT_EQ(GlLibrariesOf(probe_->Pid()), "");
  const std::string graph = weston_->SceneGraph();
  EXPECT_NE(graph.find(std::string("top-level window 'Vell' of ") + desktop::kAppId),
            std::string::npos)
      << graph;
  // The bar: the theme's grey above the screen, as wide as it.
  const Image shown = client_->Capture(output_);
  const int barY = screen->Y - 24 * GetParam();
  EXPECT_EQ(pixel(shown, screen->X + 2, barY), (Rgb{230, 230, 230}));
  EXPECT_EQ(pixel(shown, screen->X + screen->Width - 2, barY), (Rgb{230, 230, 230}));
  EXPECT_EQ(OwnLines(), "");
  EXPECT_TRUE(probe_->Running());
}

INSTANTIATE_TEST_SUITE_P(OutputScale, ProbeOnWestonAtScale, ::testing::Values(1, 2));

TEST_F(ProbeOnWeston, GlForcedShowsTheSameScreen) {
  ASSERT_NO_FATAL_FAILURE(Start(1, {"--gl"}));
  ASSERT_TRUE(WaitForScreen());
  EXPECT_NE(GlLibrariesOf(probe_->Pid()), "");
  EXPECT_EQ(OwnLines(), "");
}

// The bar is drawn again only when something it shows changes: not for the pointer moving
// over the content, once for hovering the close button, once for leaving it.
TEST_F(ProbeOnWeston, TheTitleBarIsRedrawnOnlyWhenItChangesAndItsCloseButtonCloses) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  const std::optional<Screen> screen = WaitForScreen();
  ASSERT_TRUE(screen);
  const int shown = titleBarRedraws(Trace());
  ASSERT_GT(shown, 0);
  ASSERT_TRUE(Xdotool(server_, pointerTo(screen->X + 100, screen->Y + 300) +
                                   " mousemove_relative 20 20 sleep 0.3"));
  EXPECT_EQ(titleBarRedraws(Trace()), shown);
  ASSERT_TRUE(Xdotool(server_, ToTitleBar(*screen, 17) + " sleep 0.3"));
  EXPECT_EQ(titleBarRedraws(Trace()), shown + 1);
  ASSERT_TRUE(Xdotool(server_, pointerTo(300, 2) + " sleep 0.3"));
  EXPECT_EQ(titleBarRedraws(Trace()), shown + 2);
  ASSERT_TRUE(Xdotool(server_, ToTitleBar(*screen, 17) + " sleep 0.2 click 1"));
  EXPECT_EQ(probe_->Wait(milliseconds(10000)), 0);
  EXPECT_EQ(OwnLines(), "");
}

std::optional<Weston::Bounds> waitForBounds(const Weston& weston, const std::string& title,
                                            bool (*wanted)(const Weston::Bounds&,
                                                           const Weston::Bounds&),
                                            const Weston::Bounds& before) {
  for (const auto deadline = Clock::now() + milliseconds(10000); Clock::now() < deadline;) {
    const std::optional<Weston::Bounds> now = weston.ToplevelBounds(title);
    if (now && wanted(*now, before)) return now;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return std::nullopt;
}

// The pointer on Vell's own decorations: a drag on the title moves the window, one on the
// right edge widens it by as much, a right click asks for the window menu, and the minimise
// button hides it.
TEST_F(ProbeOnWeston, TheTitleMovesTheEdgeResizesAndMinimiseHides) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  const std::optional<Screen> screen = WaitForScreen();
  ASSERT_TRUE(screen);
  const std::optional<Weston::Bounds> start = weston_->ToplevelBounds("Vell");
  ASSERT_TRUE(start);
  ASSERT_TRUE(Xdotool(server_, ToTitleBar(*screen, 250) +
                                   " mousedown 1 sleep 0.1 mousemove_relative -- -40 30 sleep 0.1"
                                   " mousemove_relative -- -10 10 sleep 0.2 mouseup 1"));
  const std::optional<Weston::Bounds> moved = waitForBounds(
      *weston_, "Vell",
      [](const Weston::Bounds& now, const Weston::Bounds& was) {
        return now.X1 == was.X1 - 50 && now.Y1 == was.Y1 + 40;
      },
      *start);
  ASSERT_TRUE(moved) << "not moved by (-50, 40)";
  EXPECT_EQ(moved->X2 - moved->X1, 390);

  // The right edge: 4 Dp out from the content, half way down.
  const int edgeX = moved->X2 + 4, edgeY = (moved->Y1 + moved->Y2) / 2;
  ASSERT_TRUE(Xdotool(server_, pointerTo(edgeX, edgeY) +
                                   " mousedown 1 sleep 0.1 mousemove_relative -- 30 0 sleep 0.1"
                                   " mousemove_relative -- 20 0 sleep 0.3 mouseup 1 " +
                                   pointerTo(300, 2)));
  const std::optional<Weston::Bounds> wider = waitForBounds(
      *weston_, "Vell",
      [](const Weston::Bounds& now, const Weston::Bounds& was) {
        return now.X2 - now.X1 == was.X2 - was.X1 + 50;
      },
      *moved);
  ASSERT_TRUE(wider) << "not widened by 50";
  EXPECT_EQ(wider->X1, moved->X1);
  EXPECT_EQ(wider->Y2 - wider->Y1, 844);

  const Screen widerScreen{wider->X1, wider->Y1, wider->X2 - wider->X1, wider->Y2 - wider->Y1};
  ASSERT_TRUE(
      Xdotool(server_, ToTitleBar(widerScreen, 250) + " sleep 0.1 click 3 sleep 0.3 key Escape"));
  EXPECT_NE(Trace().find(".show_window_menu(wl_seat@"), std::string::npos);
  ASSERT_TRUE(Xdotool(server_, pointerTo(300, 2) + " " + ToTitleBar(widerScreen, 81) +
                                   " sleep 0.2 click 1 " + pointerTo(300, 2)));
  bool hidden = false;
  for (const auto deadline = Clock::now() + milliseconds(10000);
       !hidden && Clock::now() < deadline;) {
    hidden = !weston_->ToplevelBounds("Vell");
    if (!hidden) std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_TRUE(hidden) << "not minimised";
  EXPECT_NE(Trace().find(".set_minimized()"), std::string::npos);
  EXPECT_EQ(OwnLines(), "");
}

TEST_F(ProbeOnWeston, MaximiseLaysTheScreenOutAgainAndRestoreGivesItsSizeBack) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  const std::optional<Screen> before = WaitForScreen();
  ASSERT_TRUE(before);
  ASSERT_TRUE(
      Xdotool(server_, ToTitleBar(*before, 49) + " sleep 0.2 click 1 " + pointerTo(300, 2)));
  const std::optional<Screen> maximised = WaitForScreen(before);
  ASSERT_TRUE(maximised);
  EXPECT_EQ(maximised->Width, 700);
  EXPECT_GT(maximised->Height, before->Height);
  // A double click on the title restores it.
  ASSERT_TRUE(Xdotool(server_, ToTitleBar(*maximised, 300) +
                                   " sleep 0.2 click --repeat 2 --delay 80 1 " +
                                   pointerTo(300, 2)));
  const std::optional<Screen> restored = WaitForScreen(maximised);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->Width, 390);
  EXPECT_EQ(restored->Height, 844);
  EXPECT_EQ(OwnLines(), "");
}

// weston's software renderer keeps a buffer until the next one replaces it, and the storm of
// configures comes faster than it repaints: every frame in a released buffer, damaged and
// paced; the bar redrawn at most once a frame.
TEST_F(ProbeOnWeston, EveryFrameOfAResizeStormIsDamagedPacedAndInAReleasedBuffer) {
  ASSERT_NO_FATAL_FAILURE(Start(1, {}, Weston::Renderer::Pixman));
  std::optional<Weston::Bounds> at;
  const auto deadline = Clock::now() + milliseconds(20000);
  while (!(at = weston_->ToplevelBounds("Vell")) && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  ASSERT_TRUE(at) << "no window";
  const int framesBefore = ReadSurfaceTrace(Trace()).Frames;
  std::unique_ptr<Process> storm = StartResizeStorm(server_, at->X2 - 60, at->Y2 - 60, 60, 2, 1);
  ASSERT_EQ(storm->Wait(milliseconds(30000)), 0);
  std::optional<Weston::Bounds> after;
  // The last configures may still be on their way: until the last one is shown.
  while ((!(after = weston_->ToplevelBounds("Vell")) || after->X2 - after->X1 != 390 + 2 * 60) &&
         Clock::now() < deadline + milliseconds(10000)) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  ASSERT_TRUE(after);
  EXPECT_EQ(after->X2 - after->X1, 390 + 2 * 60);
  const SurfaceTrace trace = ReadSurfaceTrace(Trace());
  EXPECT_GE(trace.Frames - framesBefore, 10) << traceText(trace);
  EXPECT_TRUE(trace.Faults.empty()) << traceText(trace);
  EXPECT_LE(titleBarRedraws(Trace()), trace.Frames + 3);
  EXPECT_TRUE(probe_->Running());
}

TEST_F(ProbeOnWeston, CtrlQEndsItWithStatusZero) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  const std::optional<Screen> screen = WaitForScreen();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(Xdotool(server_, pointerTo(screen->X + 100, screen->Y + 100) + " key ctrl+q"));
  EXPECT_EQ(probe_->Wait(milliseconds(10000)), 0);
  EXPECT_EQ(OwnLines(), "");
}

class ProbeCompositorKilled : public ProbeOnWeston, public ::testing::WithParamInterface<int> {};

TEST_P(ProbeCompositorKilled, EndsWithStatusOneAndOneLogLineNamingIt) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  ASSERT_TRUE(WaitForScreen());
  weston_->Signal(GetParam());
  ASSERT_TRUE(weston_->Wait(milliseconds(10000)));
  EXPECT_EQ(probe_->Wait(milliseconds(2000)), 1) << "(none: still running)";
  const std::string err = OwnLines();
  EXPECT_TRUE(IsOneLogLine(err)) << err;
  EXPECT_NE(err.find("display connection lost: Wayland compositor \"vell-test-wayland\" went away"),
            std::string::npos)
      << err;
}

INSTANTIATE_TEST_SUITE_P(BySignal, ProbeCompositorKilled, ::testing::Values(SIGTERM, SIGKILL));

TEST_F(ProbeOnWeston, AProtocolErrorEndsWithStatusOneAndOneLineNamingIt) {
  ASSERT_NO_FATAL_FAILURE(Start(1, {"--protocol-error"}));
  const auto deadline = Clock::now() + milliseconds(20000);
  while (ReadFile(dir_.Path("stdout")).find("sent\n") == std::string::npos) {
    ASSERT_LT(Clock::now(), deadline) << OwnLines();
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_EQ(probe_->Wait(milliseconds(5000)), 1) << "(none: still running)";
  const std::string err = OwnLines();
  EXPECT_TRUE(IsOneLogLine(err)) << err;
  EXPECT_NE(err.find("Wayland protocol error: Wayland compositor \"vell-test-wayland\" ended the "
                     "connection for error 1 on wl_surface@"),
            std::string::npos)
      << err;
}

// weston's headless backend has no seat: a global the backend needs, named in its one line.
TEST(ProbeOnWestonHeadless, ACompositorWithoutASeatIsNamedWithTheGlobalItLacks) {
  TempDir runtime;
  Process weston(
      {"weston", "--backend=headless-backend.so", "--socket=vell-test-headless", "--idle-time=0"},
      {"XDG_RUNTIME_DIR=" + runtime.Path(""), "WAYLAND_DISPLAY=", "DISPLAY="}, "/dev/null",
      "/dev/null");
  for (const auto deadline = Clock::now() + milliseconds(15000);
       !std::filesystem::exists(runtime.Path("vell-test-headless"));) {
    ASSERT_LT(Clock::now(), deadline) << "weston did not start";
    std::this_thread::sleep_for(milliseconds(10));
  }
  TempDir dir;
  Process probe({kProbe},
                {"XDG_RUNTIME_DIR=" + runtime.Path(""), "WAYLAND_DISPLAY=vell-test-headless"},
                dir.Path("stdout"), dir.Path("stderr"));
  EXPECT_EQ(probe.Wait(milliseconds(10000)), 1);
  const std::string err = ReadFile(dir.Path("stderr"));
  EXPECT_TRUE(IsOneLogLine(err)) << err;
  EXPECT_NE(err.find("Wayland compositor \"vell-test-headless\" offers no wl_seat"),
            std::string::npos)
      << err;
}

// ---- wlroots

std::string ownLinesOf(const std::string& stderrText) {
  std::string own;
  std::istringstream lines(stderrText);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != '[') own += line + "\n";
  }
  return own;
}

std::optional<Screen> waitForWlrootsScreen(const Wlroots& compositor, int scale, std::string& why,
                                           const std::string& output = "") {
  why = "no screen in the output";
  for (const auto deadline = Clock::now() + milliseconds(20000); Clock::now() < deadline;) {
    const Image shown = compositor.Screenshot(output);
    const std::optional<Screen> screen = findScreen(shown, 10 * scale);
    why = screenDifference(shown, screen, scale);
    if (why.empty()) return screen;
    std::this_thread::sleep_for(milliseconds(100));
  }
  return std::nullopt;
}

class ProbeOnSway : public ::testing::TestWithParam<int> {};

// sway draws the decorations (none, here): the backend asks for them and draws no bar. The
// launcher's start-up token goes to the compositor once, with the window's first frame.
TEST_P(ProbeOnSway, ShowsTheScreenWithTheCompositorsDecorations) {
  const int scale = GetParam();
  std::unique_ptr<Wlroots> sway = Wlroots::Sway(scale, 800 * scale, 1000 * scale);
  TempDir dir;
  std::vector<std::string> env = sway->ClientEnv();
  env.push_back("WAYLAND_DEBUG=client");
  env.push_back(scale == 1 ? "XDG_ACTIVATION_TOKEN=vell-test-token"
                           : "DESKTOP_STARTUP_ID=vell-test-token");
  Process probe({kProbe}, env, dir.Path("stdout"), dir.Path("stderr"));
  std::string why;
  const std::optional<Screen> screen = waitForWlrootsScreen(*sway, scale, why);
  ASSERT_TRUE(screen) << why << "; " << ownLinesOf(ReadFile(dir.Path("stderr")));
  EXPECT_EQ(screen->Width, 390 * scale);
  EXPECT_EQ(screen->Height, 844 * scale);
  const std::string trace = ReadFile(dir.Path("stderr"));
  EXPECT_NE(trace.find("zxdg_toplevel_decoration_v1@"), std::string::npos);
  EXPECT_EQ(titleBarRedraws(trace), -1);
  const std::size_t activated = trace.find(".activate(\"vell-test-token\", wl_surface@");
  EXPECT_NE(activated, std::string::npos);
  EXPECT_EQ(trace.find(".activate(", activated + 1), std::string::npos);
  // wtype's keyboard appears with the key it types: Ctrl+Q comes once it is there.
  ASSERT_TRUE(sway->Type({"-s", "300", "-M", "ctrl", "q", "-m", "ctrl"}));
  EXPECT_EQ(probe.Wait(milliseconds(10000)), 0);
  EXPECT_EQ(ownLinesOf(ReadFile(dir.Path("stderr"))), "");
}

INSTANTIATE_TEST_SUITE_P(OutputScale, ProbeOnSway, ::testing::Values(1, 2));

TEST(ProbeOnSwayOutputs, MovedToAnOutputOfScaleTwoTheScreenIsDrawnAtTwoPixelsPerDp) {
  std::unique_ptr<Wlroots> sway = Wlroots::Sway(1, 800, 1000, 2);
  TempDir dir;
  Process probe({kProbe}, sway->ClientEnv(), dir.Path("stdout"), dir.Path("stderr"));
  std::string why;
  ASSERT_TRUE(waitForWlrootsScreen(*sway, 1, why, "HEADLESS-1")) << why;
  ASSERT_TRUE(sway->SwayMsg("[title=\"Vell\"] move to output HEADLESS-2"));
  const std::optional<Screen> moved = waitForWlrootsScreen(*sway, 2, why, "HEADLESS-2");
  ASSERT_TRUE(moved) << why << "; stderr: " << ReadFile(dir.Path("stderr"));
  EXPECT_EQ(moved->Width, 780);
  EXPECT_EQ(moved->Height, 1688);
  ASSERT_TRUE(sway->SwayMsg("[title=\"Vell\"] kill"));
  EXPECT_EQ(probe.Wait(milliseconds(10000)), 0);
  EXPECT_EQ(ReadFile(dir.Path("stderr")), "");
}

int linesOf(const std::string& text, const std::string& line) {
  int count = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    ++count;
  }
  return count;
}

// The key lines of `keysym` in the probe's output, as (pressed, time in ms).
std::vector<std::pair<bool, long>> keyLines(const std::string& output, unsigned keysym) {
  std::vector<std::pair<bool, long>> keys;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    unsigned sym = 0;
    char state[16] = {};
    long timeMs = 0;
    if (std::sscanf(line.c_str(), "key %u %15s at %ld", &sym, state, &timeMs) == 3 &&
        sym == keysym) {
      keys.emplace_back(std::string(state) == "pressed", timeMs);
    }
  }
  return keys;
}

// A key held repeats at the seat's rate (sway's: 25 a second after 600 ms) until released.
// Judged by the events' times, the seat's clock: how many repeats a loaded machine lets
// through varies, their times do not.
TEST(ProbeOnSwayKeys, AHeldKeyRepeatsUntilReleased) {
  std::unique_ptr<Wlroots> sway = Wlroots::Sway(1, 800, 1000);
  TempDir dir;
  Process probe({kProbe}, sway->ClientEnv(), dir.Path("stdout"), dir.Path("stderr"));
  std::string why;
  ASSERT_TRUE(waitForWlrootsScreen(*sway, 1, why)) << why;
  // Then another key, whose release shows that the probe has seen all that came before.
  ASSERT_TRUE(sway->Type({"-s", "300", "-P", "a", "-s", "1000", "-p", "a", "-k", "b"}));
  std::string output;
  for (const auto deadline = Clock::now() + milliseconds(10000);
       keyLines(output = ReadFile(dir.Path("stdout")), 98).size() < 2;) {  // XKB_KEY_b
    ASSERT_LT(Clock::now(), deadline) << output;
    std::this_thread::sleep_for(milliseconds(20));
  }
  const auto keys = keyLines(output, 97);  // XKB_KEY_a
  // The press, its repeats, the release: nothing after it.
  ASSERT_GE(keys.size(), 4u) << output;
  ASSERT_TRUE(keys.front().first) << output;
  ASSERT_FALSE(keys.back().first) << output;
  const long pressedMs = keys.front().second;
  for (std::size_t i = 1; i + 1 < keys.size(); ++i) {
    EXPECT_TRUE(keys[i].first) << output;
    EXPECT_EQ(keys[i].second, pressedMs + 600 + 40 * static_cast<long>(i - 1)) << output;
  }
  EXPECT_TRUE(probe.Running());
}

TEST(ProbeOnSwayKilled, EndsWithStatusOneAndOneLogLine) {
  std::unique_ptr<Wlroots> sway = Wlroots::Sway(1, 800, 1000);
  TempDir dir;
  Process probe({kProbe}, sway->ClientEnv(), dir.Path("stdout"), dir.Path("stderr"));
  std::string why;
  ASSERT_TRUE(waitForWlrootsScreen(*sway, 1, why)) << why;
  sway->Signal(SIGKILL);
  ASSERT_TRUE(sway->Wait(milliseconds(10000)));
  EXPECT_EQ(probe.Wait(milliseconds(5000)), 1);
  const std::string err = ReadFile(dir.Path("stderr"));
  EXPECT_TRUE(IsOneLogLine(err)) << err;
  EXPECT_NE(err.find("Wayland compositor \"wayland-1\" went away"), std::string::npos) << err;
}

// cage asks its client to decorate, and maximises it: a kiosk, where the window shows from
// the top left corner without a bar, its frame at the output's size (from the client's trace).
// cage 0.1.4 goes on showing in its screen copies what the first copy found (black before the
// window is mapped; here, its first frame), so the first screenshot waits for the client's
// first commit and the window's top margin is looked for, the layout not.
TEST(ProbeOnCage, TheWindowIsMaximisedBare) {
  std::unique_ptr<Wlroots> cage = Wlroots::Cage(kProbe, {"WAYLAND_DEBUG=client"});
  const auto deadline = Clock::now() + milliseconds(20000);
  while (ReadSurfaceTrace(cage->ClientStderr()).Frames == 0) {
    ASSERT_LT(Clock::now(), deadline) << cage->ClientStderr().substr(0, 3000);
    std::this_thread::sleep_for(milliseconds(20));
  }
  bool white = false;
  while (!white && Clock::now() < deadline) {
    const Image shown = cage->Screenshot();
    white = shown.Width >= 390 && shown.Height > 10;
    for (int y = 0; white && y < 10; y += 3) {
      for (int x = 0; white && x < 390; x += 10) white = pixel(shown, x, y) == (Rgb{255, 255, 255});
    }
    if (!white) std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_TRUE(white) << "no window at the top left corner";
  while (cage->ClientStderr().find("damage_buffer(0, 0, 1280, 720)") == std::string::npos) {
    ASSERT_LT(Clock::now(), deadline) << "no frame at the output's size";
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_NE(cage->ClientStderr().find("set_window_geometry(0, 0, 1280, 720)"), std::string::npos);
  const SurfaceTrace trace = ReadSurfaceTrace(cage->ClientStderr());
  EXPECT_TRUE(trace.Faults.empty()) << traceText(trace);
  EXPECT_FALSE(cage->ClientStatus()) << "the probe ended: " << ownLinesOf(cage->ClientStderr());
  cage->Signal(SIGKILL);
  ASSERT_TRUE(cage->Wait(milliseconds(10000)));
  std::optional<int> status;
  for (const auto end = Clock::now() + milliseconds(5000);
       !(status = cage->ClientStatus()) && Clock::now() < end;) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(IsOneLogLine(ownLinesOf(cage->ClientStderr()))) << ownLinesOf(cage->ClientStderr());
}

// ---- mutter

// mutter headless on a virtual monitor, on a session bus of its own. It offers no
// xdg-decoration and no screen copy: what the window did is read from its trace.
class Mutter {
 public:
  Mutter() {
    process_ = std::make_unique<Process>(
        std::vector<std::string>{"dbus-run-session", "--", "mutter", "--headless", "--wayland",
                                 "--no-x11", "--wayland-display=" + std::string(kSocket),
                                 "--virtual-monitor", "800x1000"},
        std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime_.Path(""),
                                 "WAYLAND_DISPLAY=", "DISPLAY="},
        "/dev/null", "/dev/null");
    for (const auto deadline = Clock::now() + milliseconds(15000);
         !std::filesystem::exists(runtime_.Path(kSocket));) {
      if (Clock::now() >= deadline || !process_->Running()) {
        throw std::runtime_error("mutter did not start");
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
  }
  // The bus's end does not end mutter.
  ~Mutter() { Kill(); }
  std::vector<std::string> ClientEnv() const {
    return {"XDG_RUNTIME_DIR=" + runtime_.Path(""), std::string("WAYLAND_DISPLAY=") + kSocket,
            "DISPLAY=", "WAYLAND_DEBUG=client"};
  }
  // SIGKILL to mutter itself, the session bus's child.
  void Kill() {
    const std::string pid = std::to_string(process_->Pid());
    std::istringstream children(ReadFile("/proc/" + pid + "/task/" + pid + "/children"));
    for (std::string child; children >> child;) {
      if (ReadFile("/proc/" + child + "/comm") == "mutter\n") kill(std::stoi(child), SIGKILL);
    }
  }

 private:
  static constexpr const char* kSocket = "vell-test-mutter";
  TempDir runtime_;
  std::unique_ptr<Process> process_;
};

// mutter draws no decorations for Wayland clients: the window draws its own bar, and the
// size mutter configures (the window geometry's) keeps the screen at its own size below it.
TEST(ProbeOnMutter, DecoratesItselfAndKeepsItsSizeUnderTheBar) {
  Mutter mutter;
  TempDir dir;
  Process probe({kProbe}, mutter.ClientEnv(), dir.Path("stdout"), dir.Path("stderr"));
  const auto deadline = Clock::now() + milliseconds(20000);
  while (ReadFile(dir.Path("stderr")).find("xdg_toplevel@") == std::string::npos ||
         ReadSurfaceTrace(ReadFile(dir.Path("stderr"))).Frames < 1 ||
         ReadFile(dir.Path("stderr")).find(".configure(390, 876, ") == std::string::npos) {
    ASSERT_LT(Clock::now(), deadline) << ownLinesOf(ReadFile(dir.Path("stderr")));
    std::this_thread::sleep_for(milliseconds(20));
  }
  std::this_thread::sleep_for(milliseconds(300));
  const std::string trace = ReadFile(dir.Path("stderr"));
  EXPECT_GT(titleBarRedraws(trace), 0);
  EXPECT_NE(trace.find("set_window_geometry(0, -32, 390, 876)"), std::string::npos);
  EXPECT_EQ(ReadFile(dir.Path("stdout")).find("frame 390x844 scale 1\n"), 0u);
  EXPECT_EQ(linesOf(ReadFile(dir.Path("stdout")), "frame "), 1) << "no frame for a size unchanged";
  const SurfaceTrace frames = ReadSurfaceTrace(trace);
  EXPECT_TRUE(frames.Faults.empty()) << traceText(frames);
  mutter.Kill();
  EXPECT_EQ(probe.Wait(milliseconds(5000)), 1);
  const std::string err = ownLinesOf(ReadFile(dir.Path("stderr")));
  EXPECT_TRUE(IsOneLogLine(err)) << err;
}

}  // namespace
}  // namespace vell::e2e
