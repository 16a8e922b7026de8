// Below SDL on X11: Xlib's I/O error handler (so that a lost X server ends in our error
// instead of Xlib's message and exit(1)), and the watcher's own connection.
#include <SDL.h>

#if defined(SDL_VIDEO_DRIVER_X11)

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

#include "internal/toolkit/window/platform.hpp"
#include "internal/toolkit/window/backends.hpp"

namespace vell::toolkit::window::platform::x11 {
namespace {

std::string serverName(const char* display) {
  return std::string("X server \"") + (display != nullptr ? display : "") + "\"";
}

// Made before SDL connects: a thread parked holding the allocator's lock must not keep the
// report from being made. Every connection SDL opens goes to the display DISPLAY names.
std::string lostText;

// errno is left over from whatever failed last: it names nothing here.
int onIOError(Display*) {
  ReportLost(lostText);
  ParkForever();
}

}  // namespace

void Guard() {
  lostText = "display connection lost: " + serverName(XDisplayName(nullptr)) + " went away";
  XSetIOErrorHandler(onIOError);
}

Watch Open() {
  // Never closed and never used again: only its hang-up is watched.
  Display* own = XOpenDisplay(nullptr);
  if (own == nullptr) {
    return {-1, serverName(XDisplayName(nullptr))};
  }
  return {ConnectionNumber(own), serverName(DisplayString(own))};
}

std::string Name() {
  const char* display = XDisplayName(nullptr);
  return display != nullptr && *display != '\0' ? serverName(display) : "X server (DISPLAY unset)";
}

}  // namespace vell::toolkit::window::platform::x11

#endif
