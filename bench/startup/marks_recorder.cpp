// The benchmark build's phase marks: each mark goes to stderr at once as
// "vell-mark <CLOCK_MONOTONIC ns> <phase>", for vell-xbench to set against the exec time it
// took itself. Linked only into vell-marked; replaces the empty marks of the toolkit.
//
// For the start-up fault tests, VELL_MARK_STOP=<phase> stops the whole process (SIGSTOP)
// right after that phase's first mark, so that the test can take the display away at exactly
// that moment and let it go on (SIGCONT).
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/toolkit/marks/marks.hpp"

namespace vell::toolkit::marks {

void Mark(const char* phase) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[160];
  const int length = std::snprintf(line, sizeof line, "vell-mark %lld %s\n",
                                   now.tv_sec * 1000000000LL + now.tv_nsec, phase);
  if (length > 0) {
    // One write a line, so lines from several threads never interleave.
    (void)!write(STDERR_FILENO, line, static_cast<std::size_t>(length));
  }
  static const char* const stopAt = std::getenv("VELL_MARK_STOP");
  static std::atomic<bool> stopped{false};
  if (stopAt != nullptr && std::strcmp(stopAt, phase) == 0 && !stopped.exchange(true)) {
    kill(getpid(), SIGSTOP);
  }
}

namespace {
// Runs before main: exec, the dynamic linker and the libraries' initialisers are done.
const int loaded = (Mark("libraries loaded"), 0);
}  // namespace

}  // namespace vell::toolkit::marks
