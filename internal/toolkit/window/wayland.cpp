// Below SDL on Wayland: libwayland's log kept off stderr, the state of SDL's connection (SDL
// reports a lost compositor as SDL_QUIT, like a normal quit), and the watcher's own
// connection.
#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_WAYLAND)

#include <poll.h>
#include <wayland-client.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal/toolkit/window/backends.hpp"

namespace vell::toolkit::window::platform::wayland {
namespace {

// The socket libwayland connects to, as it finds it.
std::string compositorName() {
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  return std::string("Wayland compositor \"") + (socket != nullptr ? socket : "wayland-0") + "\"";
}

// A lost compositor is reported once, as our error; libwayland's own lines would come on
// top of it (and it prints one while SDL only probes for a compositor).
void dropLogLine(const char*, va_list) {}

}  // namespace

void Guard() { wl_log_set_handler_client(dropLogLine); }

Watch Open() {
  // Never closed and never used again: only its hang-up is watched.
  wl_display* own = wl_display_connect(nullptr);
  if (own == nullptr) {
    return {-1, compositorName()};
  }
  return {wl_display_get_fd(own), compositorName()};
}

std::string Name() { return compositorName(); }

std::string ConnectionError(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_WAYLAND || info.info.wl.display == nullptr) {
    return "";
  }
  wl_display* display = info.info.wl.display;
  const int err = wl_display_get_error(display);
  if (err != 0) {
    return "display connection lost: " + compositorName() + " went away (" + std::strerror(err) +
           ")";
  }
  // A write that met the closed socket leaves no error behind (libwayland waits for the read
  // side to report it), yet SDL already quits on it: the hang-up says it.
  pollfd hangUp{wl_display_get_fd(display), POLLRDHUP, 0};
  if (poll(&hangUp, 1, 0) > 0) {
    return "display connection lost: " + compositorName() + " went away";
  }
  return "";
}

}  // namespace vell::toolkit::window::platform::wayland

#endif
