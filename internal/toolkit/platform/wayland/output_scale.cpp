// A surface's scale from its outputs, or from the compositor's preferred fractional scale.
#include "internal/toolkit/platform/wayland/output_scale.hpp"

#include <algorithm>
#include <cmath>

namespace vell::toolkit::platform::wayland {

int ToPixels(int logical, double scale) {
  return std::max(1, static_cast<int>(std::lround(logical * scale)));
}

SurfaceScale::SurfaceScale(Connection& connection, wl_surface* surface,
                           std::function<void()> changed)
    : connection_(connection), changed_(std::move(changed)) {
  static constexpr wl_surface_listener listener = {enter, leave};
  wl_surface_add_listener(surface, &listener, this);
  if (connection.FractionalScale() != nullptr && connection.Viewporter() != nullptr) {
    viewport_.reset(wp_viewporter_get_viewport(connection.Viewporter(), surface));
    fractionalScale_.reset(
        wp_fractional_scale_manager_v1_get_fractional_scale(connection.FractionalScale(), surface));
    static constexpr wp_fractional_scale_v1_listener scaleListener = {preferredScale};
    wp_fractional_scale_v1_add_listener(fractionalScale_.get(), &scaleListener, this);
  }
  lastScale_ = Scale();
}

SurfaceScale::~SurfaceScale() = default;

// Before the surface is on any output, the largest scale of them all: a window that opens on
// a high-density screen starts sharp, and one on another screen is laid out again on entering.
int SurfaceScale::integerScale() const {
  int scale = 0;
  for (const std::unique_ptr<Output>& output : connection_.Outputs()) {
    const bool on = entered_.empty() || std::find(entered_.begin(), entered_.end(),
                                                  output->Proxy.get()) != entered_.end();
    if (on) scale = std::max(scale, output->Scale);
  }
  return std::max(scale, 1);
}

void SurfaceScale::OutputsChanged() {
  std::erase_if(entered_,
                [this](const wl_output* o) { return connection_.FindOutput(o) == nullptr; });
  update();
}

void SurfaceScale::update() {
  const double scale = Scale();
  if (scale != lastScale_) {
    lastScale_ = scale;
    if (changed_) changed_();
  }
}

void SurfaceScale::enter(void* data, wl_surface*, wl_output* output) {
  auto* self = static_cast<SurfaceScale*>(data);
  if (self->connection_.FindOutput(output) == nullptr) return;  // another client's, or gone
  self->entered_.push_back(output);
  self->update();
}

void SurfaceScale::leave(void* data, wl_surface*, wl_output* output) {
  auto* self = static_cast<SurfaceScale*>(data);
  std::erase(self->entered_, output);
  self->update();
}

void SurfaceScale::preferredScale(void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
  auto* self = static_cast<SurfaceScale*>(data);
  self->preferred120_ = scale;
  self->update();
}

}  // namespace vell::toolkit::platform::wayland
