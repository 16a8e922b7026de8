// The X server killed under vell at a spread of moments from its exec on: before SDL's first
// call, while SDL connects, while the GL context and the painter are made, around the first
// frame, and once it idles. Each moment must end the same way: status 1 and exactly one log
// line, soon after the server is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/vell_fixture.hpp"

namespace vell::e2e {
namespace {

struct StartUp {
  int KillAfterMs = 0;
  std::optional<int> Status;
  long long EndedAfterKillMs = 0;
  std::string Stderr;
};

void runOne(StartUp& run) {
  XServer server;
  TempDir dir;
  Process vell({vellPath()}, {server.DisplayEnv()}, dir.Path("stdout"), dir.Path("stderr"));
  const auto exec = Clock::now();
  std::this_thread::sleep_until(exec + milliseconds(run.KillAfterMs));
  server.Kill();
  const auto killed = Clock::now();
  run.Status = vell.Wait(milliseconds(5000));
  run.EndedAfterKillMs = std::chrono::duration_cast<milliseconds>(Clock::now() - killed).count();
  run.Stderr = ReadFile(dir.Path("stderr"));
}

// "ok", or what went wrong.
std::string outcomeOf(const StartUp& run) {
  if (!run.Status) {
    return "hung";
  }
  if (*run.Status > 128) {
    return "killed by signal " + std::to_string(*run.Status - 128);
  }
  if (*run.Status != 1) {
    return "status " + std::to_string(*run.Status);
  }
  if (!IsOneLogLine(run.Stderr)) {
    return "not one log line";
  }
  return run.EndedAfterKillMs < 2000 ? "ok" : "ended late";
}

TEST(DisplayLostDuringStartUp, EveryMomentEndsWithStatusOneAndOneLogLine) {
  constexpr int kRuns = 36, kLastKillMs = 300, kInParallel = 6;
  std::vector<StartUp> runs(kRuns);
  for (int i = 0; i < kRuns; ++i) {
    runs[i].KillAfterMs = i * kLastKillMs / (kRuns - 1);
  }
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kInParallel; ++w) {
    workers.emplace_back([&] {
      for (int i = next++; i < kRuns; i = next++) {
        runOne(runs[i]);
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  std::map<std::string, int> outcomes;
  std::string failures;
  for (const StartUp& run : runs) {
    const std::string outcome = outcomeOf(run);
    ++outcomes[outcome];
    if (outcome != "ok") {
      failures += "  killed " + std::to_string(run.KillAfterMs) + " ms after exec: " + outcome +
                  "; stderr: " + run.Stderr + "\n";
    }
  }
  EXPECT_EQ(outcomes["ok"], kRuns) << failures;
}

}  // namespace
}  // namespace vell::e2e
