// The desktop's pixels per Dp where SDL does not report one: on X11, Xft.dpi from the X
// resource database, as the server held it when SDL connected.
#include <SDL.h>
#include <SDL_syswm.h>

#include "internal/toolkit/window/platform.hpp"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstdlib>
#include <memory>
#endif

namespace vell::toolkit::window::platform {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

Display* sdlDisplay(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return nullptr;
  }
  return info.info.x11.display;
}

// RAII for an Xrm database.
struct XrmDatabaseDeleter {
  void operator()(_XrmHashBucketRec* db) const { XrmDestroyDatabase(db); }
};

}  // namespace

float DesktopScale(SDL_Window* window) {
  Display* display = sdlDisplay(window);
  if (display == nullptr) {
    return 0;
  }
  // The resource string as the server held it when the connection was opened.
  const char* resources = XResourceManagerString(display);
  if (resources == nullptr) {
    return 0;
  }
  XrmInitialize();
  std::unique_ptr<_XrmHashBucketRec, XrmDatabaseDeleter> db(XrmGetStringDatabase(resources));
  if (!db) {
    return 0;
  }
  char* type = nullptr;
  XrmValue value{};
  if (XrmGetResource(db.get(), "Xft.dpi", "Xft.Dpi", &type, &value) != True ||
      value.addr == nullptr) {
    return 0;
  }
  const double dpi = std::strtod(value.addr, nullptr);
  if (!(dpi > 0) || dpi > 96 * 16) {
    return 0;
  }
  return static_cast<float>(dpi / 96);
}

#else
float DesktopScale(SDL_Window*) { return 0; }
#endif

}  // namespace vell::toolkit::window::platform
