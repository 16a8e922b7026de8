// GL on Wayland: one EGL display and context on the compositor's connection (EGL through
// libepoxy, EGL_PLATFORM_WAYLAND_KHR; desktop GL 3.3 core, else GLES 3.0) shared by every
// surface the window paints, each through a wayland-egl window of its own, all painted by one
// gpu::Painter. Internal to the Wayland backend; main thread only.
#pragma once

#include <wayland-client.h>

#include <memory>

#include "internal/toolkit/platform/wayland/presenter.hpp"
#include "internal/toolkit/result/result.hpp"

namespace vell::toolkit::platform::wayland {

class GlContext;

// The context, current on no surface yet. `SoftwareRenderer()` tells whether its GL draws on
// the CPU (llvmpipe, softpipe, swrast).
Result<std::shared_ptr<GlContext>> MakeGlContext(wl_display* display);
bool SoftwareRenderer(const GlContext& context);

// Frames of `surface` painted with GL in `context`.
Result<std::unique_ptr<Presenter>> MakeGlPresenter(std::shared_ptr<GlContext> context,
                                                   wl_surface* surface);

}  // namespace vell::toolkit::platform::wayland
