// Vell: opens the editor window, runs its event loop and ends the process when the window
// goes away. Four threads: main (the toolkit's main loop), the window task (the shell), the
// logic task and the frame receiver; a fifth, the accessibility task, where there is an
// accessibility bus.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <new>
#include <utility>

#include "cmd/vell/shell.hpp"
#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/window/window.hpp"
#include "vell_app_id.hpp"
#include "vell_desktop.hpp"

// vell paints as the toolkit finds best; builds for tests and benchmarks of one painter
// (vell-gl) name it here.
#ifndef VELL_PAINTING
#define VELL_PAINTING Automatic
#endif

namespace {

using namespace vell;

// The icon the desktop shows for the window, every size of it compiled in.
toolkit::window::Icon appIcon() {
  toolkit::window::Icon icon;
  for (const toolkit::embed::File& file : desktop::IconFiles().All()) {
    icon.Pngs.push_back(file.Data);
  }
  return icon;
}

// A program started with stdin, stdout or stderr closed would give that number to the first
// file it opens, the display connection among them, and a later write to stderr would land in
// the protocol stream: each one closed is opened on /dev/null before anything else.
void openClosedStdio() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    // The lowest free number is `fd` itself; anything else could not have been closed.
    if (opened >= 0 && opened != fd) close(opened);
  }
}

// An exception out of any thread the shell does not run itself (the toolkit's, a library's)
// ends the process with one line too, not with std::terminate's abort. The clock is made
// before the handler can run.
const shell::LocalClock* terminateClock = nullptr;

[[noreturn]] void endOnUncaughtException() {
  bool outOfMemory = false;
  const char* what = "an exception was not caught";
  if (const std::exception_ptr uncaught = std::current_exception()) {
    try {
      std::rethrow_exception(uncaught);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
  }
  shell::EndOnExceptionText(*terminateClock, "program", what, outOfMemory);
}

}  // namespace

int main() {
  openClosedStdio();
  static const shell::LocalClock clock;
  terminateClock = &clock;
  std::set_terminate(endOnUncaughtException);
  toolkit::marks::Mark("main");
  toolkit::window::SetAppId(toolkit::window::AppId{desktop::kAppId});  // before any other thread
  toolkit::window::Main(
      [icon = appIcon()]() mutable {
        shell::windowTask(toolkit::window::Painting::VELL_PAINTING, std::move(icon));
      },
      [](const std::string& err) { shell::EndProcess(shell::LocalClock(), err); });
}
