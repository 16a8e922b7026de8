// Vell: opens the editor window, runs its event loop and ends the process when the window
// goes away. Four threads: main (the toolkit's main loop), the window task (the shell's
// run), the logic task and the frame receiver.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "cmd/vell/shell.hpp"
#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/window/window.hpp"

namespace {

using namespace vell;
namespace window = toolkit::window;

// "YYYY/MM/DD hh:mm:ss text", local time, ending in one line feed.
void logLine(const std::string& text) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  const bool endsInLineFeed = !text.empty() && text.back() == '\n';
  std::fprintf(stderr, "%s %s%s", stamp, text.c_str(), endsInLineFeed ? "" : "\n");
}

// Ends the process from here: the other tasks are still blocked, so no destructor may run.
[[noreturn]] void windowTask() {
  // The window is never destroyed either: the process ends while the main loop uses it.
  window::Window& w = *new window::Window;
  w.Option(window::Title{"Vell"});
  w.Option(window::Size{shell::initialDPW, shell::initialDPH});
  const std::string err = shell::run(w);
  if (!err.empty()) {
    logLine(err);
    std::fflush(stderr);
    std::_Exit(1);
  }
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace

int main() {
  toolkit::marks::Mark("main");
  std::thread(windowTask).detach();
  window::Main();
}
