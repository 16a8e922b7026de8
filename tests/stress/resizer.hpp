// A child process that resizes one window as fast as it can over its own X connection, until
// it is stopped or the X server goes away.
#pragma once

#include <sys/types.h>

#include <string>

namespace vell::stress {

class Resizer {
 public:
  // Starts resizing `window` on `display` through sizes between 100 × 100 and 900 × 900.
  Resizer(const std::string& display, unsigned long window);
  ~Resizer();  // stops the child if it still runs, and reaps it
  Resizer(const Resizer&) = delete;
  Resizer& operator=(const Resizer&) = delete;

 private:
  pid_t pid_ = -1;
};

}  // namespace vell::stress
