// What a window paints its frames into and how they reach the screen: one interface, a file
// for each kind (surface_gl.cpp: a GL context and the GL painter; surface_framebuffer.cpp:
// SDL's window framebuffer, XShm on X11, and the CPU painter; surface_wayland.cpp: wl_shm
// buffers on Wayland and the CPU painter). Each kind makes its own SDL window, since the
// window's flags and pixel format depend on how it is painted. Main thread only; internal to
// the window module.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "internal/toolkit/frame/frame.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/result/result.hpp"
#include "internal/toolkit/window/sdl_window.hpp"

namespace vell::toolkit::window {

class Surface {
 public:
  virtual ~Surface() = default;

  // The pixels Paint() fills: the window's drawable size.
  virtual frame::Point SizePx() const = 0;
  // Paints `list` over a white background; an error text when it cannot.
  virtual std::string Paint(const ops::OpList& list) = 0;
  // Shows what the last Paint() drew.
  virtual void Present() = 0;
  // Set-up kept off the way to the first frame, done once that frame is shown; an error text.
  virtual std::string AfterFirstFrame() { return ""; }
  // Where the compositor paces frames (Wayland's frame callbacks): Present() tells `waiting`
  // true before it commits a frame the compositor is to answer, and the compositor's answer
  // tells it false, from another thread. Other kinds never call it.
  virtual void PaceWith(std::function<void(bool waiting)> waiting) { (void)waiting; }
};

// A window and the surface made for it; the surface, declared last, goes first: it lives in
// the window.
struct SurfaceWindow {
  SdlWindow Window;
  std::unique_ptr<window::Surface> Surface;
};

// What every kind of window is made with. Windows are made hidden; the caller shows them.
struct WindowRequest {
  const char* Title = "";
  int WidthPx = 1, HeightPx = 1;
};

// A window with a GL context (desktop GL 3.3 core, else GLES 3.0) painted by the GL painter.
// `softwareRenderer` tells whether the context draws on the CPU (llvmpipe, softpipe,
// swrast), where the CPU painter does the same work without the GL driver.
Result<SurfaceWindow> OpenGlWindow(const WindowRequest& request, bool& softwareRenderer);


// A Wayland window without GL, painted by the CPU painter into wl_shm buffers on SDL's
// wl_surface, presented at the compositor's pace.
Result<SurfaceWindow> OpenWaylandShmWindow(const WindowRequest& request);

}  // namespace vell::toolkit::window
