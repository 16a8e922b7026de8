// Faults on a dead display connection, parked once the display is known gone.
#include <signal.h>
#include <unistd.h>

#include <iterator>

#include "internal/toolkit/platform/fault_guard.hpp"

namespace vell::toolkit::platform {
namespace {

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGABRT};
// What each guarded signal did before (a sanitizer's report, or the default crash).
struct sigaction previousActions[std::size(kGuardedSignals)];
DisplayEnded displayEnded = nullptr;

// Parks the thread when the display is gone; any other fault is a crash as it would have
// been.
void onFault(int signal, siginfo_t* info, void*) {
  if (displayEnded != nullptr && displayEnded(250)) {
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

void ParkFaultsOnLostDisplay(DisplayEnded ended) {
  displayEnded = ended;
  struct sigaction guard {};
  guard.sa_sigaction = onFault;
  guard.sa_flags = SA_SIGINFO;
  sigemptyset(&guard.sa_mask);
  for (std::size_t i = 0; i < std::size(kGuardedSignals); ++i) {
    sigaction(kGuardedSignals[i], &guard, &previousActions[i]);
  }
}

}  // namespace vell::toolkit::platform
