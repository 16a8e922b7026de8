// How a window's frames reach the X server: painted on the CPU into shared memory (or sent
// in requests where there is none), or drawn with GL on EGL. Main thread only.
#pragma once

#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <string>

#include "internal/toolkit/frame/frame.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/platform/x11/connection.hpp"
#include "internal/toolkit/result/result.hpp"

namespace vell::toolkit::platform::x11 {

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Paints `list` over white into a frame of `sizePx`; an error text.
  virtual std::string Paint(const ops::OpList& list, frame::Point sizePx) = 0;
  // Sends the frame painted last to the window.
  virtual void Present() = 0;
  virtual std::string AfterFirstFrame() { return ""; }
  // A ShmCompletion of this presenter's: true when it was one.
  virtual bool Completed(const xcb_generic_event_t* event) {
    (void)event;
    return false;
  }
};

// Blocks until the server has sent `isIt`'s event, keeping every other event for later;
// false when the connection has failed first.
using AwaitEvent = std::function<bool(std::function<bool(const xcb_generic_event_t*)> isIt)>;

// A visual the CPU painter can fill: TrueColor, 8 bits a channel in 0x00RRGGBB, 32 bits a pixel.
struct Visual {
  xcb_visualid_t Id = 0;
  std::uint8_t Depth = 0;
  bool Default = false;  // the screen's own, whose colormap is the root's
};

// The screen's default visual where it is such a one of depth 24; else the best of depth 24
// or 32 the server offers. An error text saying why there is none.
Result<Visual> ChooseVisual(const Connection& connection);

// CPU frames: one MIT-SHM segment kept across frames and grown in steps; never painted while
// the server may still read it. Plain PutImage requests where the server has no MIT-SHM or
// cannot attach the segment (a remote display).
std::unique_ptr<Presenter> NewCpuPresenter(const Connection& connection, xcb_window_t window,
                                           const Visual& visual, AwaitEvent await);

// GL frames: the EGL display, config, context and window surface. `softwareRenderer` tells
// whether the GL draws on the CPU. The window must have been made with `VisualFor()`'s visual.
struct GlConfig;
Result<std::shared_ptr<GlConfig>> ChooseGlConfig(const Connection& connection);
xcb_visualid_t VisualFor(const GlConfig& config);
Result<std::unique_ptr<Presenter>> NewGlPresenter(const Connection& connection,
                                                  xcb_window_t window,
                                                  std::shared_ptr<GlConfig> config,
                                                  bool& softwareRenderer);

}  // namespace vell::toolkit::platform::x11
