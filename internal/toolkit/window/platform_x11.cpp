// Below SDL on X11: Xft.dpi from the X resource database, Xlib's I/O error handler (so that
// a lost X server ends in our error instead of Xlib's message and exit(1)), and the
// watcher's own connection.
#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "internal/toolkit/window/platform.hpp"
#include "internal/toolkit/window/platform_backends.hpp"

namespace vell::toolkit::window::platform::x11 {
namespace {

std::string serverName(const char* display) {
  return std::string("X server \"") + (display != nullptr ? display : "") + "\"";
}

// errno is left over from whatever failed last: it names nothing here.
int onIOError(Display* display) {
  ReportLost("display connection lost: " + serverName(DisplayString(display)) + " went away");
  ParkForever();
}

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

void Guard() { XSetIOErrorHandler(onIOError); }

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

}  // namespace vell::toolkit::window::platform::x11

#endif
