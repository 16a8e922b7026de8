// The native Wayland backend: libwayland-client and the protocols generated at build time,
// xdg-shell toplevels, keys through xkbcommon, frames in wl_shm buffers or through EGL, the
// compositor's decorations where xdg-decoration gives them and Vell's own elsewhere. No
// other toolkit below it.
//
// Files by job: connection.* (the connection and its globals), toplevel.* (the window, its
// configure sequence and events), keys.* (wl_keyboard, xkbcommon, repeat), output_scale.*,
// presenter.hpp with shm_presenter.* and gl_presenter.* (frames), decorations.* and
// cursors.* (Vell's own decorations and the pointer over them), wire_error.* (what a failed
// connection is reported as), owned.hpp (proxies destroyed with their owners).
#pragma once

#include <memory>

struct wl_display;
struct wl_surface;

#include "internal/toolkit/platform/platform.hpp"
#include "internal/toolkit/result/result.hpp"

namespace vell::toolkit::platform::wayland {

// Connects to the compositor libwayland finds (WAYLAND_SOCKET, else WAYLAND_DISPLAY, else
// wayland-0); an error naming it, or the global it lacks. Every read of the connection is the
// main thread's, in WaitEvent() and PollEvent(), which report the connection's end as Lost
// whenever it comes; `onLostElsewhere` is kept for the interface's sake and never called,
// since no other thread reads it.
Result<std::unique_ptr<Backend>> Connect(LostHandler onLostElsewhere);

// The compositor's connection and the window's wl_surface, for a program that speaks to the
// compositor beside the backend (tests that break the protocol on purpose); null where
// `backend` or `window` is not this backend's.
wl_display* NativeDisplay(Backend& backend);
wl_surface* NativeSurface(NativeWindow& window);

}  // namespace vell::toolkit::platform::wayland
