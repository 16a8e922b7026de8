// The resizing child: Xlib in a forked process, so losing the X server ends only that child.
#include "tests/stress/resizer.hpp"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace vell::stress {
namespace {

int ignoreError(Display*, XErrorEvent*) { return 0; }
// Leaves with _exit so the exit handlers and stdio buffers copied from the parent by fork do not
// run or flush here.
int serverGone(Display*) { _exit(0); }

[[noreturn]] void resizeForever(const std::string& name, unsigned long window) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) _exit(2);
  XSetErrorHandler(ignoreError);
  XSetIOErrorHandler(serverGone);
  for (unsigned step = 0;; ++step) {
    // Both sides stay within 100 to 899 and wrap separately: step 22 gives 114 x 466.
    const unsigned widthPx = 100 + (step * 37) % 800, heightPx = 100 + (step * 53) % 800;
    XResizeWindow(display, window, widthPx, heightPx);
    // Waits for the server every 16 steps, so unprocessed resizes cannot pile up without bound.
    if (step % 16 == 0) XSync(display, False);
  }
}

}  // namespace

Resizer::Resizer(const std::string& display, unsigned long window) {
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) resizeForever(display, window);
}

Resizer::~Resizer() {
  int status = 0;
  // Zero means the child still runs; one that has ended is reaped right here, so its freed pid is
  // not signalled.
  if (waitpid(pid_, &status, WNOHANG) == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
}

}  // namespace vell::stress
