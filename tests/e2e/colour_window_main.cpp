// vell-colour-window: a toolkit window that fills itself with one colour, the latest of the
// "RRGGBB" lines it reads from COLOURS (a FIFO; white until the first line), for the tests of
// frame pacing on Wayland: every line asks for a frame. The end of its input ends it.
//   vell-colour-window COLOURS [TITLE [WIDTH_DP HEIGHT_DP]]   (default "Colours", 120 x 120)
// Exit status 0 at the end of input or after a close, 1 with the error on stderr.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <variant>

#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/window/window.hpp"

namespace {

using namespace vell::toolkit;

// Ends the process from here: the other threads are still blocked, so no destructor may run.
[[noreturn]] void end(const std::string& err) {
  if (!err.empty()) std::fprintf(stderr, "vell-colour-window: %s\n", err.c_str());
  std::fflush(stderr);
  std::_Exit(err.empty() ? 0 : 1);
}

void readColours(const std::string& path, window::Window& w, std::atomic<std::uint32_t>& colour) {
  std::ifstream colours(path);
  for (std::string line; std::getline(colours, line);) {
    colour.store(static_cast<std::uint32_t>(std::strtoul(line.c_str(), nullptr, 16)));
    w.Invalidate();
  }
  end("");
}

void draw(window::Window& w, std::atomic<std::uint32_t>& colour) {
  ops::OpList list;
  for (;;) {
    window::Event event = w.NextEvent();
    if (const auto* destroy = std::get_if<window::DestroyEvent>(&event)) end(destroy->Err);
    if (const auto* frame = std::get_if<window::FrameEvent>(&event)) {
      window::NewContext(list, *frame);
      const std::uint32_t rgb = colour.load();
      list.SetColor({static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                     static_cast<std::uint8_t>(rgb), 255});
      list.Paint();
      frame->Submit(list);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Lives as long as the process, like the threads that use it.
  auto& w = *new window::Window;
  auto& colour = *new std::atomic<std::uint32_t>(0xffffff);
  if (argc < 2) end("usage: vell-colour-window COLOURS [TITLE [WIDTH_DP HEIGHT_DP]]");
  w.Option(window::Title{argc > 2 ? argv[2] : "Colours"});
  w.Option(window::Size{argc > 4 ? std::strtof(argv[3], nullptr) : 120,
                        argc > 4 ? std::strtof(argv[4], nullptr) : 120});
  std::thread(draw, std::ref(w), std::ref(colour)).detach();
  std::thread(readColours, std::string(argv[1]), std::ref(w), std::ref(colour)).detach();
  window::Main();
}
