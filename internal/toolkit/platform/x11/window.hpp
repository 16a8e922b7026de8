// One X11 window: made with the identity and hints a window manager reads, sized at the
// desktop's scale within the usable area, painted by a presenter, resized in step with a
// compositing window manager. Main thread only.
#pragma once

#include <xcb/sync.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/toolkit/platform/platform.hpp"
#include "internal/toolkit/platform/x11/connection.hpp"
#include "internal/toolkit/platform/x11/presenter.hpp"

namespace vell::toolkit::platform::x11 {

struct Rect {
  std::int64_t X = 0, Y = 0, W = 0, H = 0;
};

// Where windows may go on the screen: _NET_WORKAREA where a window manager sets it, else the
// RandR monitor under the pointer (or the primary one), else the whole screen.
Rect UsableArea(const Connection& connection);

// _NET_WM_ICON's cardinals: for each image its width, its height, then its pixels row by row,
// each as non-premultiplied ARGB (alpha in the top byte).
std::vector<std::uint32_t> NetWmIcon(const IconImages& images);

class Window final : public NativeWindow {
 public:
  // Made and mapped. `pxPerDp` is the desktop's scale now.
  static Result<std::unique_ptr<Window>> Open(const Connection& connection,
                                              const WindowRequest& request, float pxPerDp,
                                              const std::string& startupId, AwaitEvent await);
  ~Window() override;

  xcb_window_t Id() const { return window_; }
  // Called as the window goes.
  void OnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }

  frame::Point SizePx() const override { return sizePx_; }
  float PxPerDp() const override { return pxPerDp_; }
  frame::Point ScreenPosition() const override { return positionPx_; }
  void SetTitle(const std::string& title) override;
  void SetIcon(const IconImages& images) override;
  void Resize(float widthDp, float heightDp) override;
  void SetMinSize(float widthDp, float heightDp) override;
  void Minimize() override;
  std::string Paint(const ops::OpList& list) override;
  void Present() override;
  std::string AfterFirstFrame() override;
  void PaceWith(std::function<void(bool waiting)> waiting) override { pacing_ = std::move(waiting); }

  // ---- the backend's side
  // A ConfigureNotify of this window: true when its size changed.
  bool Configured(const xcb_configure_notify_event_t* event);
  // Framed by a window manager (its parent is not the root), or not.
  void Reparented(bool framed) { reparented_ = framed; }
  // Mapped (shown) or unmapped (iconified).
  void Mapped(bool mapped);
  // The window manager's sync request for the next configure.
  void SyncRequested(std::uint64_t value) { syncRequested_ = value; }
  // The desktop's scale changed: the window keeps its size in Dp. True when the scale is in
  // effect now; false when it waits for the window's new size.
  bool Rescale(float pxPerDp);
  // The screen's usable area may have shrunk: a window wholly or partly outside it is fitted
  // and moved back in.
  void KeepOnScreen();
  bool Completed(const xcb_generic_event_t* event) { return presenter_->Completed(event); }

 private:
  Window(const Connection& connection, xcb_window_t window)
      : connection_(connection), window_(window) {}
  // Dp × scale, fitted to the usable area less the frame.
  frame::Point fittedPx(float widthDp, float heightDp, const Rect& usable) const;
  void setNormalHints(std::optional<frame::Point> positionPx, const Rect& usable);
  void moveAndResize(const Rect& usable, frame::Point sizePx);
  void setCounter(std::uint64_t value);
  void sendStartupComplete();

  const Connection& connection_;
  xcb_window_t window_;
  xcb_colormap_t colormap_ = 0;
  xcb_sync_counter_t counter_ = 0;
  std::unique_ptr<Presenter> presenter_;
  std::function<void(bool)> pacing_;

  frame::Point sizePx_{1, 1};
  frame::Point positionPx_;
  float pxPerDp_ = 1;
  // A scale change waiting for the size it asked for.
  std::optional<float> pendingPxPerDp_;
  frame::Point pendingSizePx_;
  float minWidthDp_ = 0, minHeightDp_ = 0;
  frame::Point paintedSizePx_;
  // The latest sync request, and the value owed once a frame of the configured size is out.
  std::optional<std::uint64_t> syncRequested_;
  std::optional<std::uint64_t> syncOwed_;
  std::string startupId_;
  bool reparented_ = false;
  bool created_ = false;
  std::function<void()> onClose_;
};

}  // namespace vell::toolkit::platform::x11
