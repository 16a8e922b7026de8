// Below SDL on X11: Xft.dpi from the X resource database, and an Xlib I/O error handler, so
// that a lost X server ends in an error event instead of Xlib's exit(1). Elsewhere these
// are no-ops.
#include "internal/toolkit/window/platform.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#endif

namespace vell::toolkit::window::platform {
namespace {

[[noreturn]] void parkForever() {
  // Any further call into Xlib or GL on this thread could hang or exit; wait for the
  // process to end instead.
  std::mutex mu;
  std::condition_variable never;
  std::unique_lock lock(mu);
  never.wait(lock, [] { return false; });
  std::abort();  // unreachable
}

#if defined(SDL_VIDEO_DRIVER_X11)

LostHandler lostHandler = nullptr;

int onXIOError(Display* display) {
  const int savedErrno = errno;
  static std::once_flag reported;
  std::call_once(reported, [&] {
    std::string err = "display connection lost: X server \"";
    err += DisplayString(display);
    err += "\" went away";
    if (savedErrno != 0 && savedErrno != EAGAIN) {
      err += " (";
      err += std::strerror(savedErrno);
      err += ")";
    }
    if (lostHandler != nullptr) {
      lostHandler(err);
    }
  });
  parkForever();
}

Display* x11Display(SDL_Window* window) {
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

#endif

}  // namespace

float DesktopScale(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* display = x11Display(window);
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
#else
  (void)window;
  return 0;
#endif
}

void OnDisplayLost(LostHandler handler) {
#if defined(SDL_VIDEO_DRIVER_X11)
  lostHandler = handler;
  // Global to Xlib: covers every connection SDL opened.
  XSetIOErrorHandler(onXIOError);
#else
  (void)handler;
#endif
}

}  // namespace vell::toolkit::window::platform
