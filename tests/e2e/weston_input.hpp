// Pointer and keys for weston's X11 backend, sent with xdotool to the X server it runs on.
// weston tracks the pointer by its motion from where it entered the output window, so every
// move to a point leaves that window first (for the screen's far corner) and enters it there.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/x_session.hpp"

namespace vell::e2e {

// An X screen larger than the output at either scale: room for the pointer outside it.
constexpr int kWestonScreenWidthPx = 1500, kWestonScreenHeightPx = 2400;

inline std::string pointerTo(int x, int y) {
  return "mousemove " + std::to_string(kWestonScreenWidthPx - 1) + " " +
         std::to_string(kWestonScreenHeightPx - 1) + " sleep 0.1 mousemove " + std::to_string(x) +
         " " + std::to_string(y) + " sleep 0.1";
}

// Runs one xdotool command line on `server`, e.g. Xdotool(server, pointerTo(x, y) + " click 1");
// false when it fails.
inline bool Xdotool(const XServer& server, const std::string& commands) {
  const std::string command = server.DisplayEnv() + " xdotool " + commands;
  return std::system(command.c_str()) == 0;
}

// weston's interactive resize, Super and the right button dragged from (x, y) in output pixels
// by (dxPx, dyPx) `moves` times, 10 ms apart: a storm of configures. Runs until it is done or
// the X server goes away; waited for (or killed) with the process.
inline std::unique_ptr<Process> StartResizeStorm(const XServer& server, int x, int y, int moves,
                                                 int dxPx, int dyPx) {
  std::vector<std::string> argv{"xdotool"};
  std::string line = pointerTo(x, y) + " keydown super mousedown 3";
  for (int i = 0; i < moves; ++i) {
    line += " mousemove_relative -- " + std::to_string(dxPx) + " " + std::to_string(dyPx) +
            " sleep 0.01";
  }
  line += " mouseup 3 keyup super";
  for (std::size_t at = 0; at < line.size();) {
    std::size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    argv.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return std::make_unique<Process>(argv, std::vector<std::string>{server.DisplayEnv()}, "/dev/null",
                                   "/dev/null");
}

}  // namespace vell::e2e
