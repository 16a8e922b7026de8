// The display taken away at each phase of start-up, aimed by vell-marked's phase marks: after
// the libraries are loaded, while connecting to the display, while the window is made, once its surface (or GL
// context) is ready, after the first frame, after the bars. X11 (Xvfb) and Wayland (weston),
// each killed by SIGTERM and by SIGKILL, under both painters (vell-marked paints as vell does,
// vell-marked-gl with GL). Every run must end the same way: status 1 and exactly one log line,
// soon after the display is gone.
//
// A run is aimed at a phase's opening mark: the program stops itself there (VELL_MARK_STOP),
// or the test stops it (SIGSTOP) a few milliseconds after reading the mark, which lands inside
// the phase. Stopped, the program can mark nothing more: the marks it wrote tell exactly which
// phase it is in. The display is killed and waited for while the program stands still, then the
// program goes on (SIGCONT) and finds it gone. Each phase must have received kills.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/vell_fixture.hpp"
#include "tests/e2e/weston_session.hpp"

namespace vell::e2e {
namespace {

enum class Phase {
  NotStarted,
  LibrariesLoaded,
  Connecting,
  Connected,  // up to the window's request: a phase of its own, not aimed at
  MakingTheWindow,
  SurfaceReady,
  FirstFrame,
  BarsShown,
};

const char* nameOf(Phase phase) {
  switch (phase) {
    case Phase::NotStarted:
      return "not started";
    case Phase::LibrariesLoaded:
      return "after libraries loaded";
    case Phase::Connecting:
      return "while connecting to the display";
    case Phase::Connected:
      return "connected, no window asked for";
    case Phase::MakingTheWindow:
      return "while the window is made";
    case Phase::SurfaceReady:
      return "surface or context ready";
    case Phase::FirstFrame:
      return "after the first frame";
    case Phase::BarsShown:
      return "after the bars";
  }
  return "?";
}

constexpr Phase kAimedPhases[] = {Phase::LibrariesLoaded, Phase::Connecting,
                                  Phase::MakingTheWindow, Phase::SurfaceReady,
                                  Phase::FirstFrame,      Phase::BarsShown};

// The phase that the marks written so far end in. The bars are on screen with the first
// frame presented after glyph masks were rasterised: only frames with text have any.
Phase phaseAfter(const std::vector<std::string>& marks) {
  Phase phase = Phase::NotStarted;
  bool glyphsRasterised = false;
  for (const std::string& mark : marks) {
    if (mark == "libraries loaded") phase = Phase::LibrariesLoaded;
    if (mark == "connecting") phase = Phase::Connecting;
    if (mark == "display connected") phase = Phase::Connected;
    if (mark == "window requested") phase = Phase::MakingTheWindow;
    if (mark == "surface ready") phase = Phase::SurfaceReady;
    if (mark == "glyph masks rasterised") glyphsRasterised = true;
    if (mark == "frame presented") phase = glyphsRasterised ? Phase::BarsShown : Phase::FirstFrame;
  }
  return phase;
}

// Each phase's opening mark, where runs are aimed; the bars have none of their own.
const char* openingMark(Phase phase) {
  switch (phase) {
    case Phase::LibrariesLoaded:
      return "libraries loaded";
    case Phase::Connecting:
      return "connecting";
    case Phase::MakingTheWindow:
      return "window requested";
    case Phase::SurfaceReady:
      return "surface ready";
    case Phase::FirstFrame:
      return "frame presented";
    default:
      return nullptr;
  }
}

enum class Desktop { X11, Wayland };

struct Aim {
  Desktop On;
  std::string Program;
  int KillSignal;
  Phase At;
  // -1: the program stops itself at the opening mark; else the test stops it this long after
  // reading it.
  int DelayUs;
};

struct Outcome {
  Phase Landed = Phase::NotStarted;
  // The first frame presented already had the bars: "after the first frame" had no length.
  bool FirstFrameHadBars = false;
  std::optional<int> Status;
  long long EndedAfterMs = 0;
  std::string Output;   // stderr without the marks
  std::string Failure;  // set up wrong, before the kill
};

// Lines from a pipe, read as they come.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) { fcntl(fd_, F_SETFL, O_NONBLOCK); }
  ~LineReader() { close(fd_); }
  // The next complete line, waiting up to `timeout` for it; nothing at the end or on time out.
  std::optional<std::string> Next(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      pollfd readable{fd_, POLLIN, 0};
      if (left.count() < 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
        return std::nullopt;
      }
      char chunk[4096];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;  // every writer gone
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// What each thread of `pid` is doing, for a run that did not end: state and kernel wait.
std::string threadStates(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::string states;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    const std::string stat = ReadFile(task.path() / "stat");
    const std::size_t name = stat.rfind(')');
    states += task.path().filename().string() + " " +
              (name == std::string::npos ? "?" : stat.substr(name + 2, 1)) + " " +
              ReadFile(task.path() / "wchan") + "; ";
  }
  return states + "\n";
}

constexpr const char* kMarkPrefix = "vell-mark ";

// "vell-mark <ns> <phase>": the phase; anything else is output.
std::optional<std::string> markOf(const std::string& line) {
  if (line.rfind(kMarkPrefix, 0) != 0) return std::nullopt;
  const std::size_t phase = line.find(' ', std::char_traits<char>::length(kMarkPrefix));
  return phase == std::string::npos ? "" : line.substr(phase + 1);
}

Outcome runOne(const Aim& aim) {
  Outcome outcome;
  // Wayland: weston nested in an Xvfb of its own; the compositor is what is killed.
  XServer server(Glx::On, aim.On == Desktop::X11 ? 1000 : 1500,
                 aim.On == Desktop::X11 ? 1000 : 2400);
  std::unique_ptr<Weston> weston;
  std::vector<std::string> env;
  if (aim.On == Desktop::Wayland) {
    weston = std::make_unique<Weston>(server, 1, 700, 1150);
    env = weston->ClientEnv();
  } else {
    env = {server.DisplayEnv()};
  }
  if (aim.DelayUs < 0) env.push_back(std::string("VELL_MARK_STOP=") + openingMark(aim.At));
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    outcome.Failure = "no pipe";
    return outcome;
  }
  // The child opens the pipe's write end by its name as its stderr.
  std::optional<Process> vell;
  vell.emplace(std::vector<std::string>{aim.Program}, env, "/dev/null",
               "/dev/fd/" + std::to_string(fds[1]));
  close(fds[1]);
  LineReader stderrLines(fds[0]);

  std::vector<std::string> marks;
  auto take = [&](const std::string& line) {
    if (std::optional<std::string> mark = markOf(line)) {
      marks.push_back(*mark);
    } else {
      outcome.Output += line + "\n";
    }
  };
  // Up to the aimed moment.
  bool stopped = false;
  while (!stopped) {
    std::optional<std::string> line = stderrLines.Next(milliseconds(20000));
    if (!line) {
      outcome.Failure = "the program ended or went silent before " + std::string(nameOf(aim.At));
      return outcome;
    }
    take(*line);
    const bool opened = aim.At == Phase::BarsShown ? phaseAfter(marks) == Phase::BarsShown
                                                   : marks.back() == openingMark(aim.At);
    if (!opened) continue;
    if (aim.DelayUs >= 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(aim.DelayUs));
      vell->Signal(SIGSTOP);
    }
    stopped = vell->WaitStopped(milliseconds(10000));
    if (!stopped) {
      outcome.Failure = "the program did not stop";
      return outcome;
    }
  }
  // Everything it wrote before it stopped.
  while (std::optional<std::string> line = stderrLines.Next(milliseconds(0))) take(*line);
  outcome.Landed = phaseAfter(marks);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (marks[i] != "frame presented") continue;
    const std::vector<std::string> upToFirstFrame(marks.begin(), marks.begin() + i + 1);
    outcome.FirstFrameHadBars = phaseAfter(upToFirstFrame) == Phase::BarsShown;
    break;
  }

  if (aim.On == Desktop::X11) {
    server.Kill(aim.KillSignal);
  } else {
    weston->Signal(aim.KillSignal);
    if (!weston->Wait(milliseconds(10000))) {
      outcome.Failure = "weston did not end";
      return outcome;
    }
  }
  vell->Signal(SIGCONT);
  const auto resumed = Clock::now();
  // Soon after means the line: the kernel's tearing down of the process that follows can take
  // long on a machine busy writing to disk (Mesa's shader cache thread).
  std::optional<Clock::time_point> reportedAt;
  while (std::optional<std::string> line = stderrLines.Next(milliseconds(10000))) {
    take(*line);
    if (!markOf(*line) && !reportedAt) reportedAt = Clock::now();
  }
  outcome.Status = vell->Wait(milliseconds(10000));
  outcome.EndedAfterMs =
      std::chrono::duration_cast<milliseconds>(reportedAt.value_or(Clock::now()) - resumed).count();
  if (!outcome.Status) outcome.Output += "threads: " + threadStates(vell->Pid());
  return outcome;
}

// "ok", or what went wrong.
std::string verdict(const Outcome& outcome) {
  if (!outcome.Failure.empty()) return outcome.Failure;
  if (!outcome.Status) return "hung";
  if (*outcome.Status > 128) return "killed by signal " + std::to_string(*outcome.Status - 128);
  if (*outcome.Status != 1) return "status " + std::to_string(*outcome.Status);
  if (!IsOneLogLine(outcome.Output)) return "not one log line";
  return outcome.EndedAfterMs < 2000 ? "ok" : "ended late";
}

std::string vellMarkedPath() {
  const char* path = std::getenv("VELL_MARKED_BIN");
  return path != nullptr ? path : VELL_MARKED_PROGRAM;
}

std::string vellMarkedGlPath() {
  const char* path = std::getenv("VELL_MARKED_GL_BIN");
  return path != nullptr ? path : VELL_MARKED_GL_PROGRAM;
}

// At each opening mark itself, then a spread of moments after it that land inside the phase
// (connecting takes a millisecond or less, making a window a few to tens); the bars, which
// end start-up, also once the window idles.
std::vector<int> delaysUsFor(Phase phase) {
  if (phase == Phase::BarsShown) return {0, 20000, 150000};
  return {-1, 2000, 10000};
}

void runTable(Desktop on, int inParallel) {
  std::vector<Aim> aims;
  for (const std::string& program : {vellMarkedPath(), vellMarkedGlPath()}) {
    for (const int killSignal : {SIGTERM, SIGKILL}) {
      for (const Phase phase : kAimedPhases) {
        for (const int delayUs : delaysUsFor(phase)) {
          aims.push_back({on, program, killSignal, phase, delayUs});
        }
      }
    }
  }
  std::vector<Outcome> outcomes(aims.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < inParallel; ++w) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < aims.size(); i = next++) {
        try {
          outcomes[i] = runOne(aims[i]);
        } catch (const std::exception& e) {
          outcomes[i].Failure = e.what();
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();

  // Per program and signal: the phases the kills landed in, with their verdicts.
  std::map<std::string, std::map<Phase, std::map<std::string, int>>> table;
  // Per column: whether a run stopped at the first frame's own mark found that frame without
  // bars (and so landed after it for sure); runs aimed later may find the bars already drawn.
  std::map<std::string, bool> firstFrameWithoutBars;
  std::string failures;
  for (std::size_t i = 0; i < aims.size(); ++i) {
    const Aim& aim = aims[i];
    const std::string verdictText = verdict(outcomes[i]);
    const std::string column = aim.Program.substr(aim.Program.rfind('/') + 1) + " " +
                               (aim.KillSignal == SIGTERM ? "SIGTERM" : "SIGKILL");
    ++table[column][outcomes[i].Landed][verdictText];
    if (aim.At == Phase::FirstFrame && aim.DelayUs < 0 && !outcomes[i].FirstFrameHadBars) {
      firstFrameWithoutBars[column] = true;
    }
    if (verdictText != "ok") {
      failures += "  " + column + ", aimed " + nameOf(aim.At) + " +" + std::to_string(aim.DelayUs) +
                  " us, landed " + nameOf(outcomes[i].Landed) + ": " + verdictText +
                  "; stderr: " + outcomes[i].Output + "\n";
    }
  }
  EXPECT_EQ(failures, "");
  for (const auto& [column, phases] : table) {
    std::cout << (on == Desktop::X11 ? "X11, " : "Wayland, ") << column << "\n";
    for (const auto& [phase, verdicts] : phases) {
      std::cout << "  " << nameOf(phase) << ":";
      for (const auto& [text, count] : verdicts) std::cout << " " << count << " " << text;
      std::cout << "\n";
    }
    for (const Phase phase : kAimedPhases) {
      // The logic may publish before the window's first frame: then that frame has the bars
      // and there is no moment after it without them to kill in.
      if (phase == Phase::FirstFrame && !firstFrameWithoutBars[column]) {
        std::cout << "  (every first frame aimed at already had the bars)\n";
        continue;
      }
      EXPECT_TRUE(phases.count(phase)) << column << ": no kill landed " << nameOf(phase);
    }
  }
}

TEST(DisplayLostDuringStartUp, X11AtEveryPhaseEndsWithStatusOneAndOneLogLine) {
  runTable(Desktop::X11, 6);
}

TEST(DisplayLostDuringStartUp, WaylandAtEveryPhaseEndsWithStatusOneAndOneLogLine) {
  runTable(Desktop::Wayland, 4);
}

}  // namespace
}  // namespace vell::e2e
