// vell-wlbench: one window program on weston nested in a fresh private Xvfb (the X11 backend,
// its GL renderer on llvmpipe), measured from outside, as vell-xbench measures it on X11:
//   vell-wlbench [--undecorated] PROGRAM [STARTS] [RESIZES]
// prints one line of name=value figures. weston has no server-side decorations, so vell draws
// its own title bar; --undecorated leaves the window bare (VELL_DECORATIONS=none), as a
// compositor that decorates it would, leaving the window's own painting and presentation.
//   bars_ms        exec to both bars on the output (the status bar's and the bottom bar's grey
//                  down one column of the output: weston places the window anywhere), the
//                  median over STARTS starts (default 5); the last start is measured on
//   rss_kb         resident memory once the bars show
//   idle_ticks     CPU ticks (1/100 s, all threads) over 5 s of idling after that
//   idle_wakeups   voluntary context switches of all threads over those 5 s
//   resize_us      whole-process CPU per resize: weston's interactive resize (Super and the
//                  right button) dragged by one pixel a step, RESIZES steps (default 150)
//                  10 ms apart, until the window has settled after them
//   resizes        the steps made
//   peak_kb        VmHWM after all that
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/weston_input.hpp"
#include "tests/e2e/weston_session.hpp"
#include "bench/suite/process_figures.hpp"
#include "tests/e2e/x_session.hpp"

namespace {

using namespace vell::e2e;
using namespace vell::bench;

constexpr unsigned long kGrey = 0xe6e6e6;
constexpr int kColumnStepPx = 50, kOutputWidth = 700, kOutputHeight = 1150;




// The output's pixels, read over an Xlib connection of its own.
class Output {
 public:
  Output(const std::string& display, unsigned long output)
      : display_(XOpenDisplay(display.c_str())), output_(output) {
    if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
  }
  ~Output() { XCloseDisplay(display_); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Columns 50 pixels apart, 0xRRGGBB, column after column.
  std::vector<unsigned long> Columns() {
    std::vector<unsigned long> pixels;
    XImage* shot =
        XGetImage(display_, output_, 0, 0, kOutputWidth, kOutputHeight, AllPlanes, ZPixmap);
    if (shot == nullptr) return pixels;
    for (int x = kColumnStepPx / 2; x < kOutputWidth; x += kColumnStepPx) {
      for (int y = 0; y < kOutputHeight; ++y) pixels.push_back(XGetPixel(shot, x, y) & 0xffffff);
    }
    XDestroyImage(shot);
    return pixels;
  }

  // Down some column, two runs of bar grey at least 15 pixels long and 600 or more apart: the
  // status bar and the bottom bar of a window that shows its content (a 390 Dp window spans
  // several columns, and one of them passes between the bottom bar's texts).
  bool ShowsBars() {
    const std::vector<unsigned long> pixels = Columns();
    for (std::size_t top = 0; top + kOutputHeight <= pixels.size(); top += kOutputHeight) {
      std::vector<int> runsEnd;
      for (int y = 0, run = 0; y < kOutputHeight; ++y) {
        run = pixels[top + y] == kGrey ? run + 1 : 0;
        if (run == 15) runsEnd.push_back(y);
      }
      if (runsEnd.size() >= 2 && runsEnd.back() - runsEnd.front() >= 600) return true;
    }
    return false;
  }

 private:
  Display* display_;
  unsigned long output_;
};

int run(const std::string& program, bool undecorated, int starts, int resizes) {
  XServer server(Glx::On, kWestonScreenWidthPx, kWestonScreenHeightPx);
  Weston weston(server, 1, kOutputWidth, kOutputHeight);
  XClient client(server.Display());
  const unsigned long output = Weston::OutputWindow(client);
  if (output == 0) throw std::runtime_error("weston shows no output: " + weston.Log());
  Output screen(server.Display(), output);
  // weston fades its desktop in from black once its shell has drawn it: done when the output
  // shows something and stays the same for 100 ms.
  for (std::vector<unsigned long> last;;) {
    std::this_thread::sleep_for(milliseconds(100));
    std::vector<unsigned long> now = screen.Columns();
    const bool black = std::all_of(now.begin(), now.end(), [](unsigned long p) { return p == 0; });
    if (!black && now == last) break;
    last = std::move(now);
  }
  // The pointer rests on weston's panel, off every window.
  Xdotool(server, pointerTo(300, 2));
  TempDir dir;
  std::vector<std::string> env = weston.ClientEnv();
  if (undecorated) env.push_back("VELL_DECORATIONS=none");

  std::vector<double> barsMs;
  std::unique_ptr<Process> shown;
  for (int i = 0; i < starts; ++i) {
    const auto exec = Clock::now();
    auto process = std::make_unique<Process>(std::vector<std::string>{program}, env,
                                             dir.Path("out"), dir.Path("err"));
    while (!screen.ShowsBars()) {
      if (!process->Running() || MsSince(exec) > 30000) {
        throw std::runtime_error(program + " showed no bars: " + ReadFile(dir.Path("err")));
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    barsMs.push_back(MsSince(exec));
    if (i + 1 < starts) {
      process->Signal(SIGTERM);
      process->Wait(milliseconds(10000));
      while (screen.ShowsBars()) std::this_thread::sleep_for(milliseconds(5));
    } else {
      shown = std::move(process);
    }
  }
  const pid_t pid = shown->Pid();
  const long long rssKb = StatusKb(pid, "VmRSS");

  std::this_thread::sleep_for(milliseconds(500));  // the first frame's set-up settles
  const ProcessUsage idleStart = ReadUsage(pid);
  std::this_thread::sleep_for(milliseconds(5000));
  const ProcessUsage idleEnd = ReadUsage(pid);

  const std::optional<Weston::Bounds> at = weston.ToplevelBounds("Vell");
  if (!at) throw std::runtime_error("no window in weston's scene graph");
  const long long cpuBefore = ProcessCpuNs(pid);
  // From the lower right quarter, weston moves the lower right corner.
  std::unique_ptr<Process> storm =
      StartResizeStorm(server, at->X2 - 40, at->Y2 - 40, resizes, 1, 1);
  storm->Wait(milliseconds(120000));
  // Settled: no CPU for 200 ms.
  for (long long last = -1, now = ProcessCpuNs(pid); now != last; now = ProcessCpuNs(pid)) {
    last = now;
    std::this_thread::sleep_for(milliseconds(200));
  }
  const long long cpuNs = ProcessCpuNs(pid) - cpuBefore;

  std::sort(barsMs.begin(), barsMs.end());
  std::printf(
      "bars_ms=%.1f rss_kb=%lld idle_ticks=%lld idle_wakeups=%lld resize_us=%.1f "
      "resizes=%d peak_kb=%lld\n",
      barsMs[barsMs.size() / 2], rssKb, idleEnd.CpuTicks - idleStart.CpuTicks,
      idleEnd.VoluntarySwitches - idleStart.VoluntarySwitches,
      static_cast<double>(cpuNs) / 1000.0 / resizes, resizes, StatusKb(pid, "VmHWM"));
  shown->Signal(SIGTERM);
  shown->Wait(milliseconds(10000));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool undecorated = argc > 1 && std::string(argv[1]) == "--undecorated";
  const int first = undecorated ? 2 : 1;
  if (argc <= first) {
    std::fprintf(stderr, "usage: vell-wlbench [--undecorated] PROGRAM [STARTS] [RESIZES]\n");
    return 2;
  }
  try {
    return run(argv[first], undecorated, argc > first + 1 ? std::atoi(argv[first + 1]) : 5,
               argc > first + 2 ? std::atoi(argv[first + 2]) : 150);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vell-wlbench: %s\n", e.what());
    return 1;
  }
}
