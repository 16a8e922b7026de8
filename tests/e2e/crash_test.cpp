// A real crash with the display alive stays a crash: a fault in the window task kills the
// process by its signal at once (under AddressSanitizer: with the sanitizer's report), however
// the toolkit guards against the faults of libraries on a lost display. A main loop out of
// memory ends the process with one line.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/e2e/fault_fixture.hpp"
#include "tests/e2e/vell_fixture.hpp"

namespace vell::e2e {
namespace {

struct Crash {
  const char* Mode;
  int Signal;
  // What AddressSanitizer reports for it; null where the signal's own default ends it.
  const char* SanitizerReport;
};

class RealCrash : public ::testing::TestWithParam<Crash> {};

TEST_P(RealCrash, EndsTheProcessByItsSignalPromptly) {
  const Crash& crash = GetParam();
  XServer server;
  TempDir dir;
  Process program({faultProgramPath(), crash.Mode}, {server.DisplayEnv()}, dir.Path("stdout"),
                  dir.Path("stderr"));
  ASSERT_EQ(WaitForLine(dir.Path("stdout"), milliseconds(15000)), "ready");
  const auto faulted = Clock::now();
  const std::optional<int> status = program.Wait(milliseconds(10000));
  ASSERT_TRUE(status) << "still running: the fault was parked";
  EXPECT_LT(Clock::now() - faulted, milliseconds(3000));
  const std::string err = ReadFile(dir.Path("stderr"));
#if defined(__SANITIZE_ADDRESS__)
  if (crash.SanitizerReport != nullptr) {
    EXPECT_NE(err.find(crash.SanitizerReport), std::string::npos) << err;
    EXPECT_NE(*status, 0);
    return;
  }
#endif
  EXPECT_EQ(*status, 128 + crash.Signal) << err;
  EXPECT_FALSE(IsOneLogLine(err)) << "reported as a lost display: " << err;
}

INSTANTIATE_TEST_SUITE_P(InTheWindowTask, RealCrash,
                         ::testing::Values(Crash{"segv", SIGSEGV, "AddressSanitizer: SEGV"},
                                           Crash{"abort", SIGABRT, nullptr}),
                         [](const auto& info) { return std::string(info.param.Mode); });

// The main loop out of memory while another thread rings its bell: the window is told, and the
// process ends with the one line; no ring reaches a display connection already gone (under
// AddressSanitizer a use after free, elsewhere a fault parked for good: a process that hangs).
TEST(StarvedMainLoop, EndsWithStatusOneAndOneLogLine) {
  XServer server;
  TempDir dir;
  Process program({faultProgramPath(), "main-loop-starved"}, {server.DisplayEnv()},
                  dir.Path("stdout"), dir.Path("stderr"));
  ASSERT_EQ(WaitForLine(dir.Path("stdout"), milliseconds(15000)), "ready");
  EXPECT_EQ(program.Wait(milliseconds(10000)), 1) << "(none: still running)";
  const std::string err = ReadFile(dir.Path("stderr"));
  EXPECT_TRUE(IsOneLogLine(err)) << err;
  EXPECT_NE(err.find("out of memory in the window's main loop"), std::string::npos) << err;
}

}  // namespace
}  // namespace vell::e2e
