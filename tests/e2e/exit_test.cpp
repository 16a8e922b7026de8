// What the process leaves behind and what it needs on its way out: a lost display still ends
// it with status 1 and the one log line while a thread is parked for good holding the
// allocator's lock or stderr's, and the programs it starts get SIGPIPE as a fresh process has
// it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/e2e/fault_fixture.hpp"
#include "tests/e2e/vell_fixture.hpp"

namespace vell::e2e {
namespace {

struct Parked {
  const char* Name;
  const char* Mode;
  std::vector<std::string> Env;
  // The main thread asked to draw again once the thread is parked: waiting for the allocator
  // itself, it leaves the report to the display watch's thread.
  bool ExposeAfterwards = false;
};

class ParkedThread : public ::testing::TestWithParam<Parked> {};

// One arena and no per-thread cache: every allocation anywhere waits for the arena's lock.
constexpr const char* kOneLockedArena =
    "GLIBC_TUNABLES=glibc.malloc.arena_max=1:glibc.malloc.tcache_count=0";

TEST_P(ParkedThread, ALostDisplayStillEndsWithStatusOneAndOneLogLine) {
#if defined(__SANITIZE_ADDRESS__)
  if (std::string(GetParam().Mode) == "park-allocator") {
    GTEST_SKIP() << "the sanitizer's allocator is not glibc's";
  }
#endif
  XServer server;
  TempDir dir;
  std::vector<std::string> env = GetParam().Env;
  env.push_back(server.DisplayEnv());
  Process program({faultProgramPath(), GetParam().Mode}, env, dir.Path("stdout"),
                  dir.Path("stderr"));
  ASSERT_EQ(WaitForLine(dir.Path("stdout"), milliseconds(15000)), "parked");
  if (GetParam().ExposeAfterwards) {
    XClient client(server.Display());
    client.AskToRedraw(client.FindWindow("Vell fault", milliseconds(5000)));
  }
  server.Kill();
  EXPECT_EQ(program.Wait(milliseconds(5000)), 1) << "(none: still running)";
  const std::string err = ReadFile(dir.Path("stderr"));
  EXPECT_TRUE(IsOneLogLine(err)) << err;
}

INSTANTIATE_TEST_SUITE_P(HoldingALock, ParkedThread,
                         ::testing::Values(Parked{"Allocator", "park-allocator", {kOneLockedArena}},
                                           Parked{"AllocatorWithTheMainThreadWaitingForIt",
                                                  "park-allocator",
                                                  {kOneLockedArena},
                                                  true},
                                           Parked{"Stderr", "park-stderr", {}}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The signal numbers in a /proc/PID/status mask line ("SigIgn:\t0000000000001000").
bool inMask(const std::string& status, const std::string& field, int signal) {
  const std::size_t at = status.find(field + ":");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << field << " in " << status;
    return false;
  }
  const unsigned long long mask =
      std::strtoull(status.c_str() + at + field.size() + 1, nullptr, 16);
  return (mask >> (signal - 1) & 1) != 0;
}

TEST(ChildProcess, GetsSigpipeAtItsDefaultNeitherIgnoredNorBlocked) {
  XServer server;
  TempDir dir;
  Process program({faultProgramPath(), "spawn"}, {server.DisplayEnv()}, dir.Path("stdout"),
                  dir.Path("stderr"));
  const std::string line = WaitForLine(dir.Path("stdout"), milliseconds(15000));
  const pid_t child = static_cast<pid_t>(std::atoi(line.c_str()));
  ASSERT_GT(child, 0) << line;
  const std::string status = ReadFile("/proc/" + std::to_string(child) + "/status");
  kill(child, SIGKILL);
  EXPECT_FALSE(inMask(status, "SigIgn", SIGPIPE)) << status;
  EXPECT_FALSE(inMask(status, "SigBlk", SIGPIPE)) << status;
  // The process itself still survives a broken pipe: it catches the signal.
  EXPECT_TRUE(
      inMask(ReadFile("/proc/" + std::to_string(program.Pid()) + "/status"), "SigCgt", SIGPIPE));
}

}  // namespace
}  // namespace vell::e2e
