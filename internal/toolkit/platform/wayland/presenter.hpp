// What paints a surface's frames and hands them to the compositor: wl_shm buffers painted on
// the CPU (shm_presenter.cpp) or an EGL window surface painted with GL (gl_presenter.cpp).
// The window's content and Vell's own title bar each have one, of the same kind. Internal to
// the Wayland backend; main thread only.
#pragma once

#include <wayland-client.h>

#include <functional>
#include <memory>
#include <string>

#include "internal/toolkit/frame/frame.hpp"
#include "internal/toolkit/ops/ops.hpp"

namespace vell::toolkit::platform::wayland {

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Paints `list` over `background` into the next frame of `sizePx`; an error text.
  virtual std::string Paint(const ops::OpList& list, frame::Point sizePx,
                            ops::Color background) = 0;
  // Attaches the painted frame to the surface, damaged whole, and commits the surface with
  // whatever else is pending on it; `beforeCommit` (may be empty) runs just before the commit,
  // for requests that go with this frame. False when nothing has been painted since the last.
  virtual bool Commit(const std::function<void()>& beforeCommit = {}) = 0;
  // Set-up kept off the way to the first frame; an error text.
  virtual std::string AfterFirstFrame() { return ""; }
};

}  // namespace vell::toolkit::platform::wayland
