// The bus check where there is no bus: no, quietly; and the bridge then: keys are the
// window's, at once.
#include "internal/toolkit/access/bus.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "internal/toolkit/access/bridge.hpp"

namespace vell::toolkit::access {
namespace {

// What is written on standard error while `run` runs.
template <class Run>
std::string StderrOf(Run run) {
  // Flushed first, so that text still buffered from before the swap does not count as the run's.
  std::fflush(stderr);
  // An array, not a pointer to a literal: mkstemp writes the name it picks over the X's.
  char path[] = "/tmp/vell-access-stderr-XXXXXX";
  const int file = mkstemp(path);
  // Swapping descriptor 2 itself also catches what C libraries and other threads write, not only
  // what goes through the test's own stream.
  const int saved = dup(2);
  dup2(file, 2);
  run();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  // Seeking to the end gives the size; pread then reads from offset 0, wherever the file position
  // is.
  std::string text(static_cast<std::size_t>(lseek(file, 0, SEEK_END)), '\0');
  pread(file, text.data(), text.size(), 0);
  close(file);
  unlink(path);
  return text;
}

TEST(Bus, NoSessionBusNoAccessibilityBus) {
  EXPECT_EQ(StderrOf([] {
              // The empty address is turned down before libdbus is opened; the other two get as
              // far as its connection attempt.
              EXPECT_FALSE(HasAccessibilityBus(""));
              EXPECT_FALSE(HasAccessibilityBus("unix:path=/nonexistent/vell-test-bus"));
              EXPECT_FALSE(HasAccessibilityBus("not an address"));
            }),
            "");
}

TEST(Bus, SessionAddressFromTheEnvironmentOrTheRuntimeSocket) {
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied at once: the pointer getenv gave may no longer hold after setenv or unsetenv.
  const std::string savedAddress = saved != nullptr ? saved : "";
  const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedRuntimeDir = savedRuntime != nullptr ? savedRuntime : "";

  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/somewhere", 1);
  EXPECT_EQ(SessionBusAddress(), "unix:path=/somewhere");
  // Has to go first, since the runtime directory is looked at only without it.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", "/nonexistent-runtime-dir", 1);
  EXPECT_EQ(SessionBusAddress(), "") << "no socket there: no bus, and none started";
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(SessionBusAddress(), "");

  // A variable that was not set before is already unset here, so only a set one needs putting
  // back.
  if (saved != nullptr) setenv("DBUS_SESSION_BUS_ADDRESS", savedAddress.c_str(), 1);
  if (savedRuntime != nullptr) setenv("XDG_RUNTIME_DIR", savedRuntimeDir.c_str(), 1);
}

TEST(Bridge, WithoutABusNoKeyIsConsumedAndNothingIsSaid) {
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string savedAddress = saved != nullptr ? saved : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vell-test-bus", 1);
  EXPECT_EQ(StderrOf([] {
              Bridge bridge(
                  "Test", [] { return Node{}; }, [] { return frame::Point{}; });
              // Modifiers 2 is the Ctrl bit.
              const KeyEvent ctrlQ{true, 'q', 24, 2, "q", 0};
              EXPECT_FALSE(bridge.KeyConsumed(ctrlQ)) << "not started";
              bridge.SetFocused(true);
              bridge.Start();
              // Start() returns before its task is done, so the state is polled, for 500 times 10
              // ms, about 5 s, at most. The wait stays inside the capture so that the task's own
              // output is caught too.
              for (int i = 0; i < 500 && bridge.Current() != Bridge::State::GaveUp; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
              EXPECT_EQ(bridge.Current(), Bridge::State::GaveUp);
              EXPECT_FALSE(bridge.KeyConsumed(ctrlQ)) << "given up";
            }),
            "");
  if (saved != nullptr) {
    setenv("DBUS_SESSION_BUS_ADDRESS", savedAddress.c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace
}  // namespace vell::toolkit::access
