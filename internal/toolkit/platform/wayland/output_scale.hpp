// A surface's scale: the largest integer scale of the outputs it is on (wl_surface enter and
// leave, wl_output scale), or the compositor's preferred fractional scale where it offers
// wp_fractional_scale_v1 (shown through a wp_viewport: buffers at exact pixel size, the
// destination in surface units). Internal to the Wayland backend; main thread only.
#pragma once

#include <wayland-client.h>

#include <functional>
#include <vector>

#include "internal/toolkit/platform/wayland/connection.hpp"

namespace vell::toolkit::platform::wayland {

// Pixels of `logical` surface units at `scale`, halves away from zero, as the fractional
// scale protocol sizes buffers; at least 1.
int ToPixels(int logical, double scale);

class SurfaceScale {
 public:
  // Listens to `surface`'s enter and leave; `changed` runs when Scale() changes.
  SurfaceScale(Connection& connection, wl_surface* surface, std::function<void()> changed);
  ~SurfaceScale();
  SurfaceScale(const SurfaceScale&) = delete;
  SurfaceScale& operator=(const SurfaceScale&) = delete;

  // Pixels per surface unit.
  double Scale() const { return fractional() ? preferred120_ / 120.0 : integerScale(); }
  // The integer wl_surface.set_buffer_scale, 1 where a viewport maps a fractional scale.
  int BufferScale() const { return fractional() ? 1 : integerScale(); }
  // The surface's viewport where the scale is fractional; null otherwise.
  wp_viewport* Viewport() const { return fractional() ? viewport_.get() : nullptr; }
  // The outputs' scales may have changed (an output came, went or changed its scale).
  void OutputsChanged();

 private:
  bool fractional() const { return preferred120_ > 0 && viewport_ != nullptr; }
  int integerScale() const;
  void update();
  static void enter(void* data, wl_surface* surface, wl_output* output);
  static void leave(void* data, wl_surface* surface, wl_output* output);
  static void preferredScale(void* data, wp_fractional_scale_v1* object, std::uint32_t scale);

  Connection& connection_;
  std::function<void()> changed_;
  std::vector<const wl_output*> entered_;
  Owned<wp_viewport> viewport_;
  Owned<wp_fractional_scale_v1> fractionalScale_;
  std::uint32_t preferred120_ = 0;  // 0: none told
  double lastScale_ = 0;
};

}  // namespace vell::toolkit::platform::wayland
