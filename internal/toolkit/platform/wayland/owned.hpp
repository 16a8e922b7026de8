// Wayland proxies owned by a unique_ptr that sends their own destroy request. Internal to the
// Wayland backend.
#pragma once

#include <wayland-client.h>

#include <memory>

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace vell::toolkit::platform::wayland {

// The protocols' destroy functions are static inline: an overload each, for the deleter.
inline void Destroy(wl_registry* p) { wl_registry_destroy(p); }
inline void Destroy(wl_compositor* p) { wl_compositor_destroy(p); }
inline void Destroy(wl_subcompositor* p) { wl_subcompositor_destroy(p); }
inline void Destroy(wl_shm* p) { wl_shm_destroy(p); }
// This and wl_output_destroy only drop the client's proxy; telling the compositor is the job of
// the separate release requests.
inline void Destroy(wl_seat* p) { wl_seat_destroy(p); }
inline void Destroy(wl_output* p) { wl_output_destroy(p); }
inline void Destroy(wl_surface* p) { wl_surface_destroy(p); }
inline void Destroy(wl_subsurface* p) { wl_subsurface_destroy(p); }
inline void Destroy(wl_callback* p) { wl_callback_destroy(p); }
inline void Destroy(xdg_wm_base* p) { xdg_wm_base_destroy(p); }
inline void Destroy(xdg_surface* p) { xdg_surface_destroy(p); }
// The protocol wants the role object gone before its xdg_surface, and that before the wl_surface.
// Owned members are destroyed in reverse order of declaration, so declare the wl_surface first.
inline void Destroy(xdg_toplevel* p) { xdg_toplevel_destroy(p); }
inline void Destroy(zxdg_decoration_manager_v1* p) { zxdg_decoration_manager_v1_destroy(p); }
// Has to go before the xdg_toplevel it decorates.
inline void Destroy(zxdg_toplevel_decoration_v1* p) { zxdg_toplevel_decoration_v1_destroy(p); }
inline void Destroy(wp_viewporter* p) { wp_viewporter_destroy(p); }
inline void Destroy(wp_viewport* p) { wp_viewport_destroy(p); }
inline void Destroy(wp_fractional_scale_manager_v1* p) {
  wp_fractional_scale_manager_v1_destroy(p);
}
inline void Destroy(wp_fractional_scale_v1* p) { wp_fractional_scale_v1_destroy(p); }
inline void Destroy(xdg_activation_v1* p) { xdg_activation_v1_destroy(p); }

// Stateless deleter that picks the overload by the proxy's type; unique_ptr does not call it for
// null.
struct DestroyProxy {
  template <class T>
  void operator()(T* proxy) const {
    // The proxy types live in the global namespace, so argument-dependent lookup does not search
    // this one: a new protocol's overload must be declared above this struct to be found.
    Destroy(proxy);
  }
};

// Owned<wl_surface> surface(wl_compositor_create_surface(...));
template <class T>
using Owned = std::unique_ptr<T, DestroyProxy>;

}  // namespace vell::toolkit::platform::wayland
