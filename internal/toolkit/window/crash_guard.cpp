// Faults and broken pipes on a dead display connection: a library under SDL faults on the
// missing reply of a dead connection (the GL driver while SDL makes the window, SDL itself
// while it starts on Wayland), and a write to a closed socket raises SIGPIPE. Neither may take
// the process down before the display watch has reported the loss.
#include <signal.h>
#include <unistd.h>

#include <iterator>

#include "internal/toolkit/window/platform.hpp"

namespace vell::toolkit::window::platform {
namespace {

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGABRT};
// What each guarded signal did before (a sanitizer's report, or the default crash).
struct sigaction previousActions[std::size(kGuardedSignals)];

// Parks the thread when the display is gone; any other fault is a crash as it would have
// been.
void onFault(int signal, siginfo_t* info, void*) {
  if (ConnectionEnded(250)) {
    for (;;) {
      pause();
    }
  }
  for (std::size_t i = 0; i < std::size(kGuardedSignals); ++i) {
    if (kGuardedSignals[i] == signal) {
      sigaction(signal, &previousActions[i], nullptr);
    }
  }
  // A fault of the processor comes again when this returns, now to the previous action;
  // a signal that was sent is sent again.
  if (info == nullptr || info->si_code <= 0) {
    raise(signal);
  }
}

}  // namespace

void GuardFaults() {
  struct sigaction guard {};
  guard.sa_sigaction = onFault;
  guard.sa_flags = SA_SIGINFO;
  sigemptyset(&guard.sa_mask);
  for (std::size_t i = 0; i < std::size(kGuardedSignals); ++i) {
    sigaction(kGuardedSignals[i], &guard, &previousActions[i]);
  }
}

void IgnoreBrokenPipes() {
  struct sigaction current {};
  sigaction(SIGPIPE, nullptr, &current);
  if (current.sa_handler == SIG_DFL && (current.sa_flags & SA_SIGINFO) == 0) {
    signal(SIGPIPE, SIG_IGN);
  }
}

}  // namespace vell::toolkit::window::platform
