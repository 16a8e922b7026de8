// Which desktops SDL may drive, how it decorates windows on Wayland, and the desktops' names
// for the error when none can be reached.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "internal/toolkit/window/sdl_backends.hpp"
#include "internal/toolkit/window/sdl_platform.hpp"

#if defined(SDL_VIDEO_DRIVER_WAYLAND)
#include <wayland-client.h>

#include <memory>
#endif

namespace vell::toolkit::window::sdl {
namespace {

#if defined(SDL_VIDEO_DRIVER_WAYLAND)
struct DisplayDeleter {
  void operator()(wl_display* display) const { wl_display_disconnect(display); }
};

// Whether the compositor offers xdg-decoration, read from its registry over a connection of
// our own, closed again at once. A socket handed over in WAYLAND_SOCKET is SDL's to take:
// not asked.
bool offersXdgDecoration() {
  const char* handedOver = std::getenv("WAYLAND_SOCKET");
  if (handedOver != nullptr && *handedOver != '\0') return false;
  std::unique_ptr<wl_display, DisplayDeleter> display(wl_display_connect(nullptr));
  if (!display) return false;
  bool offered = false;
  static constexpr wl_registry_listener kListener{
      [](void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
        if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0) {
          *static_cast<bool*>(data) = true;
        }
      },
      [](void*, wl_registry*, std::uint32_t) {}};
  wl_registry* registry = wl_display_get_registry(display.get());
  wl_registry_add_listener(registry, &kListener, &offered);
  wl_display_roundtrip(display.get());
  wl_registry_destroy(registry);
  return offered;
}
#endif

}  // namespace

void ChooseBackends() {
  std::string desktops;
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  desktops = "wayland";
  // Where the compositor offers xdg-decoration, SDL's own xdg-shell windows are right:
  // decorated by the compositor where it draws them, bare where it asks the client (a
  // kiosk). Told so, SDL 2.26 instead turns to libdecor, destroying its toplevel without
  // making another, and the window never appears. libdecor stays for compositors that do not
  // offer it (weston, GNOME).
  if (offersXdgDecoration()) {
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
  }
#endif
  if (!desktops.empty()) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, desktops.c_str());
  }
}

std::string DisplayNames() {
  std::string names;
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  names = wayland::Name();
#endif
  return names;
}

}  // namespace vell::toolkit::window::sdl
