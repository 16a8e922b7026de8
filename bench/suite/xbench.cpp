// vell-xbench: one run of a window program on a fresh private Xvfb, measured from outside the
// way a user's machine sees it. The same run is made of vell, on each painter, and of the floors.
//   vell-xbench PROGRAM TITLE [DRIVE_SECONDS] [LATENCY_RESIZES] [STARTS] [IDLE_SECONDS]
// prints one line of name=value figures:
//   first_ms      exec to the first painted frame on the X server (white at (1,1)), the
//                 median over STARTS starts (default 3); the last start is measured on
//   bars_ms       exec to the bottom bar's grey at (10,810), likewise
//   rss_kb        resident memory once the bars show, and from smaps at the same moment where
//                 it lies: rss.binary_kb, rss.fonts_kb, rss.icu_kb, rss.libraries_kb,
//                 rss.heap_kb, rss.stacks_kb, rss.shared_kb (the window surface's shared
//                 memory), rss.other_kb; rss.threads: the process's threads then;
//                 rss.fonts_compiled_kb: the fonts' size in the binary, resident or not
//   idle_ticks    CPU ticks (1/100 s, all threads) over IDLE_SECONDS (idle_s, default 10) of
//                 idling after that
//   idle_wakeups  voluntary context switches of all threads over those seconds
//   frame_us      whole-process CPU per redrawn frame, redraws driven by 60 resizes a second
//                 of one pixel; xserver_us: the X server's CPU over the same frames
//   peak_kb       VmHWM after all that
//   latency_median_ms, latency_max_ms, latency_missed: ConfigureNotify of a one-pixel wider
//                 window to the frame laid out for it showing on the server, over N resizes
//   close_ms      WM_DELETE_WINDOW to the process's exit; exit: its exit status
//
//   vell-xbench --phases PROGRAM TITLE [STARTS]
// starts a program that writes start-up phase marks to stderr ("vell-mark <CLOCK_MONOTONIC
// ns> <phase>": vell-marked, vell-floor, vell-xcb-floor) STARTS times (default 5) and prints,
// for each phase, the median time from exec in ms as phase.<phase_name>=ms; "bars frame
// presented" is the first frame presented after a list was drawn (for a program that draws no
// list, its first frame), and first_ms / bars_ms are the pixels seen on the server as above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/suite/rss_breakdown.hpp"
#include "bench/suite/process_figures.hpp"
#include "tests/e2e/x_session.hpp"

namespace {

using namespace vell::e2e;
using namespace vell::bench;
using std::chrono::microseconds;

constexpr int kGrey = 230;


// The Xvfb that XServer started: our child process running Xvfb.
pid_t xServerPid() {
  DIR* proc = opendir("/proc");
  pid_t found = -1;
  for (dirent* entry; proc != nullptr && (entry = readdir(proc)) != nullptr;) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && stat.substr(open + 1, close - open - 1) == "Xvfb") found = pid;
  }
  if (proc != nullptr) closedir(proc);
  return found;
}



// The Xlib connection that watches the window: its ConfigureNotify events and a few pixels.
class Watcher {
 public:
  Watcher(const std::string& display, Window window)
      : display_(XOpenDisplay(display.c_str())), window_(window) {
    if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
    XSelectInput(display_, window_, StructureNotifyMask);
    XSync(display_, False);
  }
  ~Watcher() { XCloseDisplay(display_); }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  void Resize(int widthPx, int heightPx) {
    XResizeWindow(display_, window_, static_cast<unsigned>(widthPx),
                  static_cast<unsigned>(heightPx));
    XFlush(display_);
  }
  // Forgets the events received so far.
  void Drain() {
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }
  // Waits for the ConfigureNotify that reports this width; false on timeout.
  bool WaitConfigured(int widthPx, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == ConfigureNotify && event.xconfigure.width == widthPx) return true;
      }
      std::this_thread::sleep_for(microseconds(50));
    }
    return false;
  }
  // True when the status bar's right edge stands where a window of widthPx puts it: its last
  // column grey and the next one white.
  bool ShowsWidth(int widthPx) {
    XImage* shot = XGetImage(display_, window_, widthPx - 11, 15, 2, 1, AllPlanes, ZPixmap);
    if (shot == nullptr) return false;
    const bool shows = isGrey(XGetPixel(shot, 0, 0), shot) && isWhite(XGetPixel(shot, 1, 0), shot);
    XDestroyImage(shot);
    return shows;
  }
  bool WaitShowsWidth(int widthPx, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
      if (ShowsWidth(widthPx)) return true;
      std::this_thread::sleep_for(microseconds(100));
    }
    return false;
  }

 private:
  static int channel(unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      ++shift;
    }
    return mask == 0 ? 0 : static_cast<int>(((pixel >> shift) & mask) * 255 / mask);
  }
  static bool is(unsigned long pixel, const XImage* shot, int value) {
    return channel(pixel, shot->red_mask) == value && channel(pixel, shot->green_mask) == value &&
           channel(pixel, shot->blue_mask) == value;
  }
  static bool isGrey(unsigned long pixel, const XImage* shot) { return is(pixel, shot, kGrey); }
  static bool isWhite(unsigned long pixel, const XImage* shot) { return is(pixel, shot, 255); }

  Display* display_;
  Window window_;
};

bool waitPixel(XClient& client, unsigned long window, int x, int y, int value,
               Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    const XClient::Rgb got = client.PixelAt(window, x, y);
    if (got.R == value && got.G == value && got.B == value) return true;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return false;
}

// Blocks until the child has exited, without reaping it (Process reaps it later).
void waitExited(pid_t pid) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Started {
  std::unique_ptr<Process> app;
  unsigned long window = 0;
  double firstMs = -1, barsMs = -1;
};

// Starts the program and waits for its first frame and its bars; null when none shows.
std::unique_ptr<Started> start(XClient& client, const XServer& server, const std::string& program,
                               const std::string& title, Clock::time_point* execAt = nullptr,
                               const std::string& stderrPath = "/dev/null") {
  auto started = std::make_unique<Started>();
  const auto begin = Clock::now();
  if (execAt != nullptr) *execAt = begin;
  started->app = std::make_unique<Process>(std::vector<std::string>{program},
                                           std::vector<std::string>{server.DisplayEnv()},
                                           "/dev/null", stderrPath);
  const auto deadline = begin + milliseconds(30000);
  while (started->window == 0 && Clock::now() < deadline) {
    started->window = client.FindWindow(title, milliseconds(0));
    if (started->window == 0) std::this_thread::sleep_for(milliseconds(1));
  }
  if (started->window == 0 || !waitPixel(client, started->window, 1, 1, 255, deadline)) {
    std::fprintf(stderr, "vell-xbench: %s showed no first frame\n", program.c_str());
    return nullptr;
  }
  started->firstMs = MsSince(begin);
  if (waitPixel(client, started->window, 10, 810, kGrey, deadline))
    started->barsMs = MsSince(begin);
  return started;
}

// Says on stderr how the program ended and what it wrote there, its phase marks left out.
void reportFailure(const std::string& program, const std::optional<int>& status,
                   const std::string& stderrPath) {
  std::fprintf(stderr, "vell-xbench: %s %s after the close\n", program.c_str(),
               status ? ("exited with status " + std::to_string(*status)).c_str()
                      : "had not exited a second");
  std::istringstream lines(ReadFile(stderrPath));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("vell-mark ", 0) != 0) std::fprintf(stderr, "  %s\n", line.c_str());
  }
}

int run(const std::string& program, const std::string& title, double driveSeconds,
        int latencyResizes, int starts, double idleSeconds) {
  XServer server;
  const pid_t xPid = xServerPid();
  XClient client(server.Display());

  // What the measured start writes to stderr, shown when it exits with a failure.
  TempDir dir;
  const std::string stderrPath = dir.Path("stderr");
  // Start-up is noisy: it is timed over several starts, the last of which is measured on.
  std::vector<double> firstMs, barsMs;
  std::unique_ptr<Started> started;
  for (int i = 0; i < starts; ++i) {
    if (started) {
      client.Close(started->window);
      started->app->Wait(milliseconds(10000));
    }
    started = start(client, server, program, title, nullptr, stderrPath);
    if (!started) return 1;
    firstMs.push_back(started->firstMs);
    if (started->barsMs >= 0) barsMs.push_back(started->barsMs);
  }
  Process& app = *started->app;
  const unsigned long window = started->window;
  const long long rssKb = StatusKb(app.Pid(), "VmRSS");
  const vell::bench::RssBreakdown rss = vell::bench::MeasureRss(app.Pid());

  std::this_thread::sleep_for(milliseconds(500));  // let start-up work settle
  const ProcessUsage idleBefore = ReadUsage(app.Pid());
  std::this_thread::sleep_for(milliseconds(static_cast<long long>(idleSeconds * 1000)));
  const ProcessUsage idleAfter = ReadUsage(app.Pid());

  Watcher watcher(server.Display(), window);
  // Redraws: 60 resizes a second, one pixel wider then back, for driveSeconds.
  const int resizes = static_cast<int>(driveSeconds * 60);
  const long long appCpu0 = ProcessCpuNs(app.Pid()), xCpu0 = ProcessCpuNs(xPid);
  const auto driveStart = Clock::now();
  for (int i = 1; i <= resizes; ++i) {
    std::this_thread::sleep_until(driveStart + microseconds(1000000LL * i / 60));
    watcher.Resize(i % 2 == 1 ? 391 : 390, 844);
  }
  const int lastWidthPx = resizes % 2 == 1 ? 391 : 390;
  watcher.WaitShowsWidth(lastWidthPx, Clock::now() + milliseconds(5000));
  std::this_thread::sleep_for(milliseconds(100));  // the last frame's own work
  const long long appCpu1 = ProcessCpuNs(app.Pid()), xCpu1 = ProcessCpuNs(xPid);
  const long long peakKb = StatusKb(app.Pid(), "VmHWM");

  // Latency: one pixel wider each time, from the server's ConfigureNotify to the new layout.
  std::vector<double> latenciesMs;
  int missed = 0;
  watcher.Drain();
  for (int i = 1; i <= latencyResizes; ++i) {
    const int widthPx = lastWidthPx + i;
    watcher.Resize(widthPx, 844);
    const auto limit = Clock::now() + milliseconds(2000);
    if (!watcher.WaitConfigured(widthPx, limit)) {
      ++missed;
      continue;
    }
    const auto configured = Clock::now();
    if (watcher.WaitShowsWidth(widthPx, limit)) {
      latenciesMs.push_back(MsSince(configured));
    } else {
      ++missed;
    }
    std::this_thread::sleep_for(milliseconds(5));
  }

  const auto closeStart = Clock::now();
  client.Close(window);
  waitExited(app.Pid());
  const double closeMs = MsSince(closeStart);
  const std::optional<int> status = app.Wait(milliseconds(1000));
  if (status.value_or(-1) != 0) reportFailure(program, status, stderrPath);

  const double frames = resizes > 0 ? resizes : 1;
  std::printf(
      "first_ms=%.1f bars_ms=%.1f rss_kb=%lld idle_s=%g idle_ticks=%lld idle_wakeups=%lld "
      "frames=%d "
      "frame_us=%.1f xserver_us=%.1f peak_kb=%lld latency_median_ms=%.2f latency_max_ms=%.2f "
      "latency_missed=%d close_ms=%.1f exit=%d rss.binary_kb=%lld rss.fonts_kb=%lld "
      "rss.icu_kb=%lld rss.libraries_kb=%lld rss.heap_kb=%lld rss.stacks_kb=%lld "
      "rss.shared_kb=%lld rss.other_kb=%lld rss.threads=%d rss.fonts_compiled_kb=%lld\n",
      median(firstMs), median(barsMs), rssKb, idleSeconds, idleAfter.CpuTicks - idleBefore.CpuTicks,
      idleAfter.VoluntarySwitches - idleBefore.VoluntarySwitches, resizes,
      static_cast<double>(appCpu1 - appCpu0) / 1000 / frames,
      static_cast<double>(xCpu1 - xCpu0) / 1000 / frames, peakKb, median(latenciesMs),
      latenciesMs.empty() ? -1 : *std::max_element(latenciesMs.begin(), latenciesMs.end()), missed,
      closeMs, status.value_or(-1), rss.BinaryKb, rss.FontsKb, rss.IcuDataKb, rss.LibrariesKb,
      rss.HeapKb, rss.StacksKb, rss.SharedKb, rss.OtherKb, rss.Threads, rss.FontsCompiledKb);
  return 0;
}

// Phase name to ms from exec, first occurrence of each, from one start's marks.
std::map<std::string, double> readMarks(const std::string& path, Clock::time_point execAt) {
  const long long execNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(execAt.time_since_epoch()).count();
  std::map<std::string, double> phases;
  bool listDrawn = false;
  std::istringstream lines(ReadFile(path));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string tag, phase;
    long long ns = 0;
    if (!(fields >> tag >> ns) || tag != "vell-mark") continue;
    std::getline(fields >> std::ws, phase);
    const double ms = static_cast<double>(ns - execNs) / 1e6;
    if (phase == "list drawn") listDrawn = true;
    if (phase == "frame presented") {
      phases.emplace("first frame presented", ms);
      if (listDrawn) phases.emplace("bars frame presented", ms);
      continue;
    }
    phases.emplace(phase, ms);
  }
  if (!listDrawn && phases.count("first frame presented") != 0) {
    phases.emplace("bars frame presented", phases["first frame presented"]);
  }
  return phases;
}

int runPhases(const std::string& program, const std::string& title, int starts) {
  XServer server;
  XClient client(server.Display());
  TempDir dir;
  std::map<std::string, std::vector<double>> phases;
  for (int i = 0; i < starts; ++i) {
    Clock::time_point execAt;
    const std::string marksPath = dir.Path("marks" + std::to_string(i));
    std::unique_ptr<Started> started = start(client, server, program, title, &execAt, marksPath);
    if (!started) return 1;
    phases["first_ms"].push_back(started->firstMs);
    phases["bars_ms"].push_back(started->barsMs);
    client.Close(started->window);
    started->app->Wait(milliseconds(10000));
    for (const auto& [phase, ms] : readMarks(marksPath, execAt)) phases[phase].push_back(ms);
  }
  for (const auto& [phase, values] : phases) {
    std::string name = phase;
    std::replace(name.begin(), name.end(), ' ', '_');
    std::printf("%s%s=%.1f ", name.find("_ms") == std::string::npos ? "phase." : "", name.c_str(),
                median(values));
  }
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--phases") {
    try {
      return runPhases(argv[2], argv[3], std::max(1, argc > 4 ? std::atoi(argv[4]) : 5));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vell-xbench: %s\n", e.what());
      return 1;
    }
  }
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: vell-xbench PROGRAM TITLE [DRIVE_SECONDS] [LATENCY_RESIZES] [STARTS] "
                 "[IDLE_SECONDS]\n");
    return 2;
  }
  try {
    return run(argv[1], argv[2], argc > 3 ? std::atof(argv[3]) : 5,
               argc > 4 ? std::atoi(argv[4]) : 200, std::max(1, argc > 5 ? std::atoi(argv[5]) : 3),
               argc > 6 ? std::atof(argv[6]) : 10);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vell-xbench: %s\n", e.what());
    return 1;
  }
}
