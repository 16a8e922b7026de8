// Vell: opens the editor window, runs its event loop and ends the process when the window
// goes away. Four threads: main (the toolkit's main loop), the window task (the shell), the
// logic task and the frame receiver.
#include <thread>

#include "cmd/vell/shell.hpp"
#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/window/window.hpp"

// vell paints as the toolkit finds best; builds for tests and benchmarks of one painter
// (vell-gl) name it here.
#ifndef VELL_PAINTING
#define VELL_PAINTING Automatic
#endif

int main() {
  using namespace vell;
  toolkit::marks::Mark("main");
  std::thread(shell::windowTask, toolkit::window::Painting::VELL_PAINTING).detach();
  toolkit::window::Main();
}
