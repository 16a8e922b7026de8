// Which desktops SDL may drive, and their names for the error when none can be reached.
#include <SDL.h>

#include <string>

#include "internal/toolkit/window/backends.hpp"
#include "internal/toolkit/window/platform.hpp"

namespace vell::toolkit::window::platform {

void ChooseBackends() {
  std::string desktops;
#if defined(SDL_VIDEO_DRIVER_X11)
  desktops = "x11";
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  desktops += desktops.empty() ? "wayland" : ",wayland";
#endif
  if (!desktops.empty()) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, desktops.c_str());
  }
}

std::string DisplayNames() {
  std::string names;
#if defined(SDL_VIDEO_DRIVER_X11)
  names = x11::Name();
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  names += (names.empty() ? "" : ", ") + wayland::Name();
#endif
  return names;
}

}  // namespace vell::toolkit::window::platform
