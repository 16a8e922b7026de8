// How the window presents its frames on Wayland, painted on the CPU (the only painter this
// machine picks), on weston nested in a private Xvfb: every frame in a buffer the compositor
// has released, damaged whole and committed at the compositor's pace, read from the client's
// protocol trace; a minimised window that commits nothing until it is shown again, with the
// latest content; the menu keys.
//
// Not here: a window covered by another. weston 10 answers the frame callbacks of a window
// hidden behind an opaque one as it does a visible one's, so a covered window keeps its
// pace there; compositors that stop answering (as for a minimised window) stop it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tests/e2e/vell_fixture.hpp"
#include "tests/e2e/wayland_trace.hpp"
#include "tests/e2e/weston_input.hpp"
#include "tests/e2e/weston_session.hpp"

namespace vell::e2e {
namespace {

constexpr const char* kColourWindow = COLOUR_WINDOW_PROGRAM;

std::string traceText(const SurfaceTrace& trace) {
  std::string text = std::to_string(trace.Frames) + " frames";
  for (const std::string& fault : trace.Faults) text += "\n  " + fault;
  return text;
}

// vell-colour-window, told its colours through a FIFO, with its protocol trace on stderr.
class ColourWindow {
 public:
  ColourWindow(const Weston& weston, const std::string& title, const std::string& dir)
      : title_(title), fifo_(dir + "/" + title + ".colours"), stderr_(dir + "/" + title + ".err") {
    mkfifo(fifo_.c_str(), 0600);
    colours_ = open(fifo_.c_str(), O_RDWR | O_CLOEXEC);  // never blocks, unlike O_WRONLY
    std::vector<std::string> env = weston.ClientEnv();
    env.push_back("WAYLAND_DEBUG=client");
    process_ = std::make_unique<Process>(std::vector<std::string>{kColourWindow, fifo_, title}, env,
                                         "/dev/null", stderr_);
  }
  ~ColourWindow() { Close(); }

  void Show(const std::string& rgb) {
    const std::string line = rgb + "\n";
    ASSERT_EQ(write(colours_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  // The end of its colours ends it.
  void Close() {
    if (colours_ >= 0) close(colours_);
    colours_ = -1;
  }
  SurfaceTrace Trace() const { return ReadSurfaceTrace(ReadFile(stderr_)); }
  const std::string& Title() const { return title_; }
  Process& Program() { return *process_; }

 private:
  std::string title_, fifo_, stderr_;
  int colours_ = -1;
  std::unique_ptr<Process> process_;
};

class FramesOnWayland : public ::testing::Test {
 protected:
  void Start(Weston::Renderer renderer = Weston::Renderer::Gl) {
    weston_ = std::make_unique<Weston>(server_, 1, 700, 1150, renderer);
    client_ = std::make_unique<XClient>(server_.Display());
    output_ = Weston::OutputWindow(*client_);
    ASSERT_NE(output_, 0u) << weston_->Log();
  }

  // The window's content bounds once the output shows them all in `rgb` (output scale 1: a
  // Dp is a pixel); nothing after 20 s.
  std::optional<Weston::Bounds> WaitForColour(const std::string& title, const std::string& rgb) {
    const int want = std::stoi(rgb, nullptr, 16);
    const Rgb colour{want >> 16, (want >> 8) & 0xff, want & 0xff};
    const auto deadline = Clock::now() + milliseconds(20000);
    while (Clock::now() < deadline) {
      if (const std::optional<Weston::Bounds> at = weston_->ToplevelBounds(title)) {
        const Image shown = client_->Capture(output_);
        bool all = at->X2 > at->X1 && at->Y2 > at->Y1;
        for (int y = at->Y1; y < at->Y2 && all; ++y) {
          for (int x = at->X1; x < at->X2 && all; ++x) all = pixel(shown, x, y) == colour;
        }
        if (all) return at;
      }
      std::this_thread::sleep_for(milliseconds(50));
    }
    ADD_FAILURE() << title << " never showed " << rgb;
    return std::nullopt;
  }

  // Until the scene graph no longer shows `title` (minimised).
  bool WaitUntilHidden(const std::string& title) {
    const auto deadline = Clock::now() + milliseconds(20000);
    while (Clock::now() < deadline) {
      if (!weston_->ToplevelBounds(title)) return true;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
  }

  XServer server_{Glx::On, kWestonScreenWidthPx, kWestonScreenHeightPx};
  TempDir dir_;
  std::unique_ptr<Weston> weston_;
  std::unique_ptr<XClient> client_;
  unsigned long output_ = 0;
};

// weston's software renderer reads a buffer while it is shown and releases it only once the
// next one replaces it, so a buffer reused early is one it still reads; the storm of
// configures comes faster than weston repaints.
TEST_F(FramesOnWayland, EveryFrameIsDamagedPacedAndInABufferTheCompositorReleased) {
  ASSERT_NO_FATAL_FAILURE(Start(Weston::Renderer::Pixman));
  std::vector<std::string> env = weston_->ClientEnv();
  env.push_back("WAYLAND_DEBUG=client");
  Process vell({vellPath()}, env, dir_.Path("stdout"), dir_.Path("stderr"));
  std::optional<Weston::Bounds> at;
  const auto deadline = Clock::now() + milliseconds(20000);
  while (!(at = weston_->ToplevelBounds("Vell")) && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  ASSERT_TRUE(at) << "no window";
  const int framesBefore = ReadSurfaceTrace(ReadFile(dir_.Path("stderr"))).Frames;
  // From the lower right quarter, weston moves the lower right corner.
  std::unique_ptr<Process> storm = StartResizeStorm(server_, at->X2 - 60, at->Y2 - 60, 60, 2, 1);
  ASSERT_EQ(storm->Wait(milliseconds(30000)), 0);
  std::optional<Weston::Bounds> after;
  while ((!(after = weston_->ToplevelBounds("Vell")) || after->X2 - after->X1 < 390 + 100) &&
         Clock::now() < deadline + milliseconds(10000)) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  ASSERT_TRUE(after);
  EXPECT_EQ(after->X2 - after->X1, 390 + 2 * 60);
  const SurfaceTrace trace = ReadSurfaceTrace(ReadFile(dir_.Path("stderr")));
  EXPECT_GE(trace.Frames - framesBefore, 10) << traceText(trace);
  EXPECT_TRUE(trace.Faults.empty()) << traceText(trace);
  EXPECT_TRUE(vell.Running());
}

// Hidden by Ctrl+H (the toolkit's menu key), the window draws nothing while it is given new
// colours: frames are handed out only once the compositor asks for one, and it does not ask a
// minimised window. weston's window switcher (Super+Tab) shows it again, with the last colour.
TEST_F(FramesOnWayland, AMinimisedWindowCommitsNothingAndShowsTheLatestColourWhenRestored) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ColourWindow hidden(*weston_, "Hidden", dir_.Path(""));
  hidden.Show("ff0000");
  const std::optional<Weston::Bounds> at = WaitForColour("Hidden", "ff0000");
  ASSERT_TRUE(at);
  // Then onto weston's panel: the pointer is drawn over whatever is under it.
  ASSERT_TRUE(
      Xdotool(server_, pointerTo(at->X1 + 10, at->Y1 + 10) + " key ctrl+h " + pointerTo(300, 2)));
  ASSERT_TRUE(WaitUntilHidden("Hidden"));
  const int framesMinimised = hidden.Trace().Frames;

  // Each colour shown by a window that stays visible: the compositor repaints meanwhile.
  ColourWindow witness(*weston_, "Witness", dir_.Path(""));
  for (const char* rgb : {"0000ff", "00ff00", "ffff00", "ff00ff"}) {
    hidden.Show(rgb);
    witness.Show(rgb);
    ASSERT_TRUE(WaitForColour("Witness", rgb));
  }
  // At most the frame for the loss of focus, drawn as it was being minimised.
  const SurfaceTrace whileMinimised = hidden.Trace();
  EXPECT_LE(whileMinimised.Frames - framesMinimised, 1) << traceText(whileMinimised);
  witness.Close();
  ASSERT_EQ(witness.Program().Wait(milliseconds(10000)), 0);

  ASSERT_TRUE(Xdotool(server_, "keydown super key Tab sleep 0.3 keyup super"));
  EXPECT_TRUE(WaitForColour("Hidden", "ff00ff"));
  const SurfaceTrace trace = hidden.Trace();
  EXPECT_TRUE(trace.Faults.empty()) << traceText(trace);
}

TEST_F(FramesOnWayland, CtrlQEndsVellWithStatusZeroAndPrintsNothing) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Process vell({vellPath()}, weston_->ClientEnv(), dir_.Path("stdout"), dir_.Path("stderr"));
  std::optional<Weston::Bounds> at;
  const auto deadline = Clock::now() + milliseconds(20000);
  while (!(at = weston_->ToplevelBounds("Vell")) && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  ASSERT_TRUE(at) << "no window";
  ASSERT_TRUE(Xdotool(server_, pointerTo(at->X1 + 100, at->Y1 + 100) + " key ctrl+q"));
  EXPECT_EQ(vell.Wait(milliseconds(10000)), 0);
  EXPECT_EQ(ReadFile(dir_.Path("stderr")), "");
}

}  // namespace
}  // namespace vell::e2e
