// weston killed under vell, by SIGTERM and by SIGKILL, at a spread of moments: through
// start-up (before vell connects, while it connects, while the window and its buffers are
// made, around the first frames) and during a storm of resizes, with frames in flight. Each
// moment must end the same way: status 1 and exactly one log line, soon after weston is gone.
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/vell_fixture.hpp"
#include "tests/e2e/weston_input.hpp"
#include "tests/e2e/weston_session.hpp"

namespace vell::e2e {
namespace {

struct Moment {
  bool InStorm;  // else from vell's exec on
  int KillAfterMs;
  int Signal;
};

struct Kill {
  Moment When;
  std::optional<int> Status;
  long long EndedAfterKillMs = 0;
  std::string Stderr;
  std::string Setup;  // what went wrong before the kill
};

void runOne(Kill& run) {
  XServer server(Glx::On, kWestonScreenWidthPx, kWestonScreenHeightPx);
  Weston weston(server, 1, 700, 1150);
  TempDir dir;
  Process vell({vellPath()}, weston.ClientEnv(), dir.Path("stdout"), dir.Path("stderr"));
  std::unique_ptr<Process> storm;
  if (run.When.InStorm) {
    std::optional<Weston::Bounds> at;
    const auto deadline = Clock::now() + milliseconds(20000);
    while (!(at = weston.ToplevelBounds("Vell")) && Clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(20));
    }
    if (!at) {
      run.Setup = "no window";
      return;
    }
    storm = StartResizeStorm(server, at->X1 + 100, at->Y1 + 100, 200, 2, 1);
  }
  std::this_thread::sleep_for(milliseconds(run.When.KillAfterMs));
  weston.Signal(run.When.Signal);
  const auto killed = Clock::now();
  if (!weston.Wait(milliseconds(10000))) {
    run.Setup = "weston did not end";
    return;
  }
  run.Status = vell.Wait(milliseconds(5000));
  run.EndedAfterKillMs = std::chrono::duration_cast<milliseconds>(Clock::now() - killed).count();
  run.Stderr = ReadFile(dir.Path("stderr"));
}

// "ok", or what went wrong.
std::string outcomeOf(const Kill& run) {
  if (!run.Setup.empty()) return run.Setup;
  if (!run.Status) return "hung";
  if (*run.Status > 128) return "killed by signal " + std::to_string(*run.Status - 128);
  if (*run.Status != 1) return "status " + std::to_string(*run.Status);
  if (!IsOneLogLine(run.Stderr)) return "not one log line";
  if (run.Stderr.find("Wayland compositor") == std::string::npos) return "names no compositor";
  return run.EndedAfterKillMs < 3000 ? "ok" : "ended late";
}

TEST(CompositorLost, EveryMomentEndsWithStatusOneAndOneLogLine) {
  std::vector<Kill> runs;
  for (const int signal : {SIGTERM, SIGKILL}) {
    for (int ms = 0; ms <= 300; ms += 30) runs.push_back({{false, ms, signal}, {}, 0, "", ""});
    for (const int ms : {20, 150, 400}) runs.push_back({{true, ms, signal}, {}, 0, "", ""});
  }
  // A few at a time: each has an X server and a compositor of its own.
  constexpr std::size_t kInParallel = 3;
  for (std::size_t first = 0; first < runs.size(); first += kInParallel) {
    std::vector<std::thread> batch;
    for (std::size_t i = first; i < std::min(runs.size(), first + kInParallel); ++i) {
      batch.emplace_back([&run = runs[i]] { runOne(run); });
    }
    for (std::thread& t : batch) t.join();
  }
  for (const Kill& run : runs) {
    EXPECT_EQ(outcomeOf(run), "ok")
        << (run.When.InStorm ? "in a resize storm, " : "from exec, ") << run.When.KillAfterMs
        << " ms, " << (run.When.Signal == SIGKILL ? "SIGKILL" : "SIGTERM")
        << "; stderr: " << run.Stderr;
  }
}

}  // namespace
}  // namespace vell::e2e
