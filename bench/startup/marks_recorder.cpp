// The benchmark build's phase marks: each mark goes to stderr at once as
// "vell-mark <CLOCK_MONOTONIC ns> <phase>", for vell-xbench to set against the exec time it
// took itself. Linked only into vell-marked; replaces the empty marks of the toolkit.
#include <time.h>
#include <unistd.h>

#include <cstdio>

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
}

namespace {
// Runs before main: exec, the dynamic linker and the libraries' initialisers are done.
const int loaded = (Mark("libraries loaded"), 0);
}  // namespace

}  // namespace vell::toolkit::marks
