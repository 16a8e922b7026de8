// The window: a wl_surface with its xdg_surface and xdg_toplevel, its configure sequence
// (accumulated, applied at xdg_surface.configure, acked before the commit of the first frame
// at the size it asks), its frames presented at the compositor's pace, its scale, keys, and
// the decorations: the compositor's where xdg-decoration gives them, else Vell's own.
// Internal to the Wayland backend; main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "internal/toolkit/platform/platform.hpp"
#include "internal/toolkit/platform/wayland/connection.hpp"
#include "internal/toolkit/platform/wayland/cursors.hpp"
#include "internal/toolkit/platform/wayland/decorations.hpp"
#include "internal/toolkit/platform/wayland/keys.hpp"
#include "internal/toolkit/platform/wayland/output_scale.hpp"
#include "internal/toolkit/platform/wayland/presenter.hpp"

namespace vell::toolkit::platform::wayland {

class GlContext;

// Whether a window the compositor leaves to decorate itself gets Vell's title bar: unless
// VELL_DECORATIONS=none.
bool DrawsDecorations();

class Toplevel final : public NativeWindow, private SeatListener {
 public:
  // Made, configured once and ready for its first frame; `sink` takes its events.
  static Result<std::unique_ptr<Toplevel>> Open(Connection& connection,
                                                std::function<void(Event)> sink,
                                                const WindowRequest& request);
  ~Toplevel() override;

  frame::Point SizePx() const override;
  float PxPerDp() const override { return static_cast<float>(scale_->Scale()); }
  frame::Point ScreenPosition() const override { return {0, 0}; }
  void SetTitle(const std::string& title) override;
  void SetIcon(const IconImages&) override {}  // xdg-shell has no icon: the desktop entry's
  void Resize(float widthDp, float heightDp) override;
  void SetMinSize(float widthDp, float heightDp) override;
  void Minimize() override;
  std::string Paint(const ops::OpList& list) override;
  void Present() override;
  std::string AfterFirstFrame() override;
  void PaceWith(std::function<void(bool waiting)> waiting) override {
    pacing_ = std::move(waiting);
  }

  wl_surface* Surface() const { return surface_.get(); }

 private:
  Toplevel(Connection& connection, std::function<void(Event)> sink);
  std::string make(const WindowRequest& request);
  std::string makePresenters(Painting painting);
  void KeyboardChanged(wl_keyboard* keyboard) override { keyboard_.Attach(keyboard); }
  void PointerChanged(wl_pointer* pointer) override { pointer_.Attach(pointer); }

  // Vell's bar shows but for a fullscreen window, and for a maximised one where the compositor
  // answered xdg-decoration with client-side mode: a kiosk (cage), which shows the window
  // whole from its surface's origin, without the bar above it.
  bool ownDecorations() const {
    return decorations_ != nullptr && !fullscreen_ && !(serverDecoration_ && maximized_);
  }
  int barDp() const { return ownDecorations() ? kTitleBarDp : 0; }
  void applyConfigure(std::uint32_t serial);
  void scaleChanged();
  void updateDecorations();
  // Commits the window without a new frame, for what changed beside its content.
  void commitBeside();
  static void toplevelConfigure(void* data, xdg_toplevel* toplevel, std::int32_t width,
                                std::int32_t height, wl_array* states);
  static void toplevelClose(void* data, xdg_toplevel* toplevel);
  static void toplevelBounds(void* data, xdg_toplevel* toplevel, std::int32_t width,
                             std::int32_t height);
  static void surfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial);
  static void decorationMode(void* data, zxdg_toplevel_decoration_v1* decoration,
                             std::uint32_t mode);
  static void frameDone(void* data, wl_callback* callback, std::uint32_t timeMs);

  Connection& connection_;
  std::function<void(Event)> sink_;
  Owned<wl_surface> surface_;
  std::unique_ptr<SurfaceScale> scale_;
  Owned<xdg_surface> xdgSurface_;
  Owned<xdg_toplevel> toplevel_;
  Owned<zxdg_toplevel_decoration_v1> serverDecoration_;
  Owned<wl_callback> frameCallback_;
  std::shared_ptr<GlContext> gl_;
  std::unique_ptr<Presenter> presenter_;
  std::unique_ptr<Decorations> decorations_;  // declared after the presenter it may share GL with
  Keyboard keyboard_;
  Pointer pointer_;
  std::function<void(bool)> pacing_;

  std::string title_;
  int requestedWidthDp_ = 1, requestedHeightDp_ = 1;
  int minWidthDp_ = 0, minHeightDp_ = 0;
  bool minSizeSent_ = false;
  // The configure being accumulated, then applied.
  int pendingWidth_ = 0, pendingHeight_ = 0;
  bool pendingMaximized_ = false, pendingFullscreen_ = false, pendingActivated_ = false,
       pendingTiled_ = false;
  int boundsWidth_ = 0, boundsHeight_ = 0;  // 0: none told
  bool clientSide_ = true;                  // no xdg-decoration, or it asks the client to decorate
  // VELL_DECORATIONS=none leaves a client-side window bare, as a kiosk shows it: for measuring
  // what the title bar costs.
  bool drawsDecorations_ = DrawsDecorations();
  // The configuration applied.
  bool configured_ = false;
  int contentWidthDp_ = 1, contentHeightDp_ = 1;
  bool maximized_ = false, fullscreen_ = false, activated_ = false, tiled_ = false;
  std::optional<std::uint32_t> unacked_;  // the serial of a configure awaiting its frame
  // Frames.
  frame::Point paintedSizePx_;
  double paintedScale_ = 1;
  bool painted_ = false;
  bool mapped_ = false;
  frame::Point committedSizePx_;
  double committedScale_ = 1;
  int geometryWidth_ = 0, geometryHeight_ = 0, geometryBar_ = -1;
};

}  // namespace vell::toolkit::platform::wayland
