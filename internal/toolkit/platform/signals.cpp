/*
 * Installs handlers for SIGPIPE, SIGTERM and SIGINT only where the default action still stands, so
 * a handler already set, or an ignored signal, is kept. The quit handler shares two lock-free
 * atomics with ordinary code: the descriptor it writes to and the flag QuitSignalled reads.
 */
#include "internal/toolkit/platform/signals.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace vell::toolkit::platform {
namespace {

void onBrokenPipe(int) {}

std::atomic<int> quitWakeFd{-1};
std::atomic<bool> quitSignalled{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read in a signal handler");

void onQuit(int) {
  // Set before the write, so a loop woken by the descriptor already finds QuitSignalled true.
  quitSignalled.store(true);
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(quitWakeFd.load(), &one, sizeof one);
}

}  // namespace

void IgnoreBrokenPipes() {
  struct sigaction current {};
  sigaction(SIGPIPE, nullptr, &current);
  if (current.sa_handler == SIG_DFL && (current.sa_flags & SA_SIGINFO) == 0) {
    struct sigaction caught {};
    caught.sa_handler = onBrokenPipe;
    caught.sa_flags = SA_RESTART;
    sigemptyset(&caught.sa_mask);
    sigaction(SIGPIPE, &caught, nullptr);
  }
}

void CloseOnQuitSignals(int wakeFd) {
  // Stored before a handler is installed: a signal in between would otherwise write to -1 and wake
  // nothing.
  quitWakeFd.store(wakeFd);
  for (const int signal : {SIGTERM, SIGINT}) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) continue;
    struct sigaction caught {};
    caught.sa_handler = onQuit;
    caught.sa_flags = SA_RESTART;
    sigemptyset(&caught.sa_mask);
    sigaction(signal, &caught, nullptr);
  }
}

bool QuitSignalled() { return quitSignalled.load(); }

}  // namespace vell::toolkit::platform
