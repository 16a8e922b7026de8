// Faults and broken pipes on a dead display connection: a library under SDL faults on the
// missing reply of a dead connection (the GL driver while SDL makes the window, SDL itself
// while it starts on Wayland), and a write to a closed socket raises SIGPIPE. Neither may take
// the process down before the display watch has reported the loss.
#include <signal.h>
#include <unistd.h>

#include <iterator>

#include "internal/toolkit/window/sdl_platform.hpp"

namespace vell::toolkit::window::sdl {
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

// Caught rather than ignored, to the same effect here (the write fails with EPIPE): a caught
// signal goes back to its default in every program this process starts with exec, an ignored
// one would stay ignored there. The signal mask is left alone.
void onBrokenPipe(int) {}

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
    struct sigaction caught {};
    caught.sa_handler = onBrokenPipe;
    caught.sa_flags = SA_RESTART;
    sigemptyset(&caught.sa_mask);
    sigaction(SIGPIPE, &caught, nullptr);
  }
}

}  // namespace vell::toolkit::window::sdl
