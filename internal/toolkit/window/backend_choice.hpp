// Which display backend the window runs on. Internal to the window module.
#pragma once

#include <memory>

#include "internal/toolkit/platform/platform.hpp"

namespace vell::toolkit::window {

// VELL_BACKEND=x11 or =wayland chooses; otherwise Wayland where WAYLAND_DISPLAY (or
// WAYLAND_SOCKET) reaches a compositor, else X11 on DISPLAY. An error text naming the
// displays tried when none can be reached.
Result<std::unique_ptr<platform::Backend>> ConnectBackend(platform::LostHandler onLostElsewhere);

}  // namespace vell::toolkit::window
