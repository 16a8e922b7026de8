// Which display backend the window runs on.
#include "internal/toolkit/window/backend_choice.hpp"

#include <wayland-client.h>

#include <cstdarg>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/toolkit/platform/wayland/wayland_backend.hpp"
#include "internal/toolkit/platform/x11/x11_backend.hpp"

namespace vell::toolkit::window {
namespace {

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Whether a compositor answers where libwayland would connect. A socket handed over in
// WAYLAND_SOCKET is the window's to take as it is: it counts as reached.
bool compositorReached() {
  if (set("WAYLAND_SOCKET")) return true;
  if (!set("WAYLAND_DISPLAY")) return false;
  // Its own lines about a compositor that is not there would come on top of ours.
  wl_log_set_handler_client([](const char*, va_list) {});
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return false;
  wl_display_disconnect(display);
  return true;
}

}  // namespace

Result<std::unique_ptr<platform::Backend>> ConnectBackend(platform::LostHandler onLostElsewhere) {
  const char* asked = std::getenv("VELL_BACKEND");
  const std::string_view choice = asked != nullptr ? asked : "";
  if (choice == "x11") return platform::x11::Connect(onLostElsewhere);
  if (choice == "wayland") return platform::wayland::Connect(onLostElsewhere);
  if (!choice.empty()) {
    return Error{"no display: VELL_BACKEND names no backend (x11 or wayland)"};
  }
  if (compositorReached()) return platform::wayland::Connect(onLostElsewhere);
  Result<std::unique_ptr<platform::Backend>> x11 = platform::x11::Connect(onLostElsewhere);
  if (!x11 && set("WAYLAND_DISPLAY")) {
    // Both were looked for: the line names both.
    return Error{"no display: Wayland compositor \"" + std::string(std::getenv("WAYLAND_DISPLAY")) +
                 "\" cannot be reached, nor " + x11.ErrorText().substr(x11.ErrorText().find(": ") + 2)};
  }
  return x11;
}

}  // namespace vell::toolkit::window
