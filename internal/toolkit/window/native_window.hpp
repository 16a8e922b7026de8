// The native side of one window: the SDL window with the surface it paints into, its size
// and scale, title and iconify. Main thread only; internal to the window module.
#pragma once

#include <SDL.h>

#include <functional>
#include <memory>
#include <string>

#include "internal/toolkit/frame/frame.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/result/result.hpp"
#include "internal/toolkit/window/identity.hpp"
#include "internal/toolkit/window/surface.hpp"
#include "internal/toolkit/window/window.hpp"

namespace vell::toolkit::window {

class NativeWindow {
 public:
  // Made hidden with the surface `painting` asks for (Automatic: the CPU painter where the
  // machine has no GPU or its GL draws on the CPU, else GL), sized for `size` at the display's
  // scale and fitted to its usable area, then shown, carrying `icon` where there is one.
  static Result<std::unique_ptr<NativeWindow>> Open(const Title& title, const Size& size,
                                                    Painting painting,
                                                    const identity::IconImages* icon);

  Uint32 ID() const { return SDL_GetWindowID(window_.Window.get()); }
  SDL_Window* Sdl() const { return window_.Window.get(); }
  frame::Metric Metric() const { return {pxPerDp_, pxPerDp_}; }
  frame::Point DrawableSize() const { return window_.Surface->SizePx(); }

  // Pixels per Dp for the window as it is now: the platform's own scale where it scales
  // windows itself (drawable larger than the window; it changes when the window moves to an
  // output of another scale), else the desktop's setting, else 1.
  void UpdatePxPerDp();
  void SetTitle(const Title& title);
  // Where the platform scales windows itself, sizes are given in Dp; otherwise in pixels. A
  // window larger than the display's usable area opens at the usable size, so that no
  // window manager places part of it off screen.
  void Resize(const Size& size);
  void Minimize() { SDL_MinimizeWindow(window_.Window.get()); }
  // The window's top-left corner in the platform's screen coordinates.
  frame::Point ScreenPosition() const {
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_.Window.get(), &x, &y);
    return {x, y};
  }

  // Paints `list` into the surface; an error text when it cannot.
  std::string Paint(const ops::OpList& list) { return window_.Surface->Paint(list); }
  void Present() { window_.Surface->Present(); }
  std::string AfterFirstFrame() { return window_.Surface->AfterFirstFrame(); }
  // See Surface::PaceWith.
  void PaceWith(std::function<void(bool waiting)> waiting) {
    window_.Surface->PaceWith(std::move(waiting));
  }

 private:
  explicit NativeWindow(SurfaceWindow window) : window_(std::move(window)) {}

  SurfaceWindow window_;
  float desktopScale_ = 0;  // 0: the desktop sets none
  float pxPerDp_ = 1;
  bool platformScales_ = false;
};

}  // namespace vell::toolkit::window
