// The window and its configure sequence, frames, decorations and start-up notification.
#include "internal/toolkit/platform/wayland/toplevel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/platform/gpu_device.hpp"
#include "internal/toolkit/platform/wayland/gl_presenter.hpp"
#include "internal/toolkit/platform/wayland/shm_presenter.hpp"

namespace vell::toolkit::platform::wayland {

// Keeps one window in step with the compositor. Protocol callbacks collect a configure in the
// pending fields, and applyConfigure turns them into the content size, state and decorations, then
// either acks at once or leaves the serial in unacked_ and asks for a frame through the sink.
// Paint draws at the current size and notes the size and scale used; Present acks if that size
// still matches, sets the surface state and commits. Changes beside the content go out through
// commitBeside, which works from the last committed frame. The pending, painted and committed
// values are kept apart because a configure may arrive between any two of these steps.
bool DrawsDecorations() {
  const char* asked = std::getenv("VELL_DECORATIONS");
  return asked == nullptr || std::string_view(asked) != "none";
}
namespace {

// Rounds to whole dp and keeps the result within 1 to 16384: 0.4 becomes 1 and 20000 becomes
// 16384. Zero cannot come out, so callers for whom zero means "no minimum" test for it first.
int toDp(float dp) { return static_cast<int>(std::clamp<long>(std::lround(dp), 1, 16384)); }

}  // namespace

Toplevel::Toplevel(Connection& connection, std::function<void(Event)> sink)
    : connection_(connection), sink_(sink), keyboard_(connection, sink), pointer_(connection) {}

// Unhooks what make and applyConfigure registered with `this` or with the decorations, before the
// members go. The connection is held by reference and outlives the window, so a callback left
// there would run on a destroyed object.
Toplevel::~Toplevel() {
  connection_.SetSeatListener(nullptr);
  connection_.OnOutputsChanged({});
  pointer_.SetInput(nullptr);
}

Result<std::unique_ptr<Toplevel>> Toplevel::Open(Connection& connection,
                                                 std::function<void(Event)> sink,
                                                 const WindowRequest& request) {
  std::unique_ptr<Toplevel> window(new Toplevel(connection, std::move(sink)));
  // On failure the half-made window is destroyed on return, and its destructor takes back whatever
  // make had registered.
  if (std::string err = window->make(request); !err.empty()) return Error{err};
  return window;
}

std::string Toplevel::make(const WindowRequest& request) {
  title_ = request.Title;
  requestedWidthDp_ = toDp(request.WidthDp);
  requestedHeightDp_ = toDp(request.HeightDp);
  // Zero stays zero here and stands for no minimum; toDp alone would make it 1.
  minWidthDp_ = request.MinWidthDp > 0 ? toDp(request.MinWidthDp) : 0;
  minHeightDp_ = request.MinHeightDp > 0 ? toDp(request.MinHeightDp) : 0;
  surface_.reset(wl_compositor_create_surface(connection_.Compositor()));
  // The callback can run before the first configure; scaleChanged then updates the pointer's scale
  // but sends no event.
  scale_ = std::make_unique<SurfaceScale>(connection_, surface_.get(), [this] { scaleChanged(); });
  connection_.OnOutputsChanged([this] { scale_->OutputsChanged(); });
  xdgSurface_.reset(xdg_wm_base_get_xdg_surface(connection_.WmBase(), surface_.get()));
  static constexpr xdg_surface_listener surfaceListener = {surfaceConfigure};
  xdg_surface_add_listener(xdgSurface_.get(), &surfaceListener, this);
  toplevel_.reset(xdg_surface_get_toplevel(xdgSurface_.get()));
  static constexpr xdg_toplevel_listener toplevelListener = {
      toplevelConfigure, toplevelClose, toplevelBounds,
      [](void*, xdg_toplevel*, wl_array*) {}};  // wm_capabilities
  xdg_toplevel_add_listener(toplevel_.get(), &toplevelListener, this);
  xdg_toplevel_set_title(toplevel_.get(), title_.c_str());
  if (!request.AppId.empty()) xdg_toplevel_set_app_id(toplevel_.get(), request.AppId.c_str());
  if (zxdg_decoration_manager_v1* manager = connection_.DecorationManager()) {
    serverDecoration_.reset(
        zxdg_decoration_manager_v1_get_toplevel_decoration(manager, toplevel_.get()));
    static constexpr zxdg_toplevel_decoration_v1_listener decorationListener = {decorationMode};
    zxdg_toplevel_decoration_v1_add_listener(serverDecoration_.get(), &decorationListener, this);
    zxdg_toplevel_decoration_v1_set_mode(serverDecoration_.get(),
                                         ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  }
  if (std::string err = makePresenters(request.Paint); !err.empty()) return err;
  marks::Mark("window created");
  connection_.SetSeatListener(this);
  // The first commit, without a buffer, asks for the first configure.
  wl_surface_commit(surface_.get());
  // Dispatching runs the listeners above until surfaceConfigure has applied a whole configure. On
  // return the content size is known, so SizePx can be used for the first frame.
  while (!configured_) {
    if (wl_display_dispatch(connection_.Display()) < 0) return connection_.Failure();
  }
  marks::Mark("surface ready");
  return "";
}

// Automatic: the CPU where the machine has no GPU (no GL library is loaded) or its GL is a
// software rasteriser, GL everywhere else.
std::string Toplevel::makePresenters(Painting painting) {
  // An explicit request for the GPU makes each GL failure an error. Under Automatic the same
  // failures fall through to the shared-memory presenter at the end.
  const bool gpu = painting == Painting::Gpu;
  if (gpu || (painting == Painting::Automatic && HasGpuDevice())) {
    Result<std::shared_ptr<GlContext>> context = MakeGlContext(connection_.Display());
    if (!context && gpu) return context.ErrorText();
    if (context && (gpu || !SoftwareRenderer(*context.Value()))) {
      Result<std::unique_ptr<Presenter>> presenter =
          MakeGlPresenter(context.Value(), surface_.get());
      if (!presenter && gpu) return presenter.ErrorText();
      if (presenter) {
        // Kept so that the title bar's presenters can be made on the same context. An empty gl_ is
        // also how applyConfigure knows to paint the bar on the CPU.
        gl_ = std::move(context).Value();
        presenter_ = std::move(presenter).Value();
        return "";
      }
    }
  }
  presenter_ = MakeShmPresenter(connection_.Shm(), surface_.get(), false);
  return "";
}

// The content alone, without the title bar. It follows the latest configure or Resize, so it can
// differ from the size last painted or committed.
frame::Point Toplevel::SizePx() const {
  const double scale = scale_->Scale();
  return {ToPixels(contentWidthDp_, scale), ToPixels(contentHeightDp_, scale)};
}

void Toplevel::toplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height,
                                 wl_array* states) {
  auto* self = static_cast<Toplevel*>(data);
  self->pendingWidth_ = width;
  self->pendingHeight_ = height;
  // A configure lists the states that hold and leaves out those that do not, so each flag starts
  // false; otherwise a window once maximised would stay so.
  self->pendingMaximized_ = self->pendingFullscreen_ = self->pendingActivated_ = false;
  self->pendingTiled_ = false;
  const auto* state = static_cast<const std::uint32_t*>(states->data);
  // The array's size is in bytes: 12 bytes are three 32-bit states.
  for (std::size_t i = 0; i < states->size / sizeof *state; ++i) {
    switch (state[i]) {
      case XDG_TOPLEVEL_STATE_MAXIMIZED:
        self->pendingMaximized_ = true;
        break;
      case XDG_TOPLEVEL_STATE_FULLSCREEN:
        self->pendingFullscreen_ = true;
        break;
      case XDG_TOPLEVEL_STATE_ACTIVATED:
        self->pendingActivated_ = true;
        break;
      case XDG_TOPLEVEL_STATE_TILED_LEFT:
      case XDG_TOPLEVEL_STATE_TILED_RIGHT:
      case XDG_TOPLEVEL_STATE_TILED_TOP:
      case XDG_TOPLEVEL_STATE_TILED_BOTTOM:
        self->pendingTiled_ = true;
        break;
      default:
        break;
    }
  }
}

void Toplevel::toplevelClose(void* data, xdg_toplevel*) {
  static_cast<Toplevel*>(data)->sink_(CloseRequested{});
}

void Toplevel::toplevelBounds(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height) {
  auto* self = static_cast<Toplevel*>(data);
  self->boundsWidth_ = width;
  self->boundsHeight_ = height;
}

// Only notes the mode. The decorations are made or dropped in applyConfigure, when the xdg_surface
// configure that follows is applied.
void Toplevel::decorationMode(void* data, zxdg_toplevel_decoration_v1*, std::uint32_t mode) {
  static_cast<Toplevel*>(data)->clientSide_ = mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE;
}

void Toplevel::surfaceConfigure(void* data, xdg_surface*, std::uint32_t serial) {
  static_cast<Toplevel*>(data)->applyConfigure(serial);
}

void Toplevel::applyConfigure(std::uint32_t serial) {
  // Read before configured_ is set below; it keeps the first configure from sending an event,
  // since Open is still waiting for it.
  const bool first = !configured_;
  maximized_ = pendingMaximized_;
  fullscreen_ = pendingFullscreen_;
  tiled_ = pendingTiled_;
  if (pendingActivated_ != activated_) {
    activated_ = pendingActivated_;
    sink_(Focus{activated_});
  }
  // If making them fails, decorations_ stays null, barDp gives 0 and the window goes on without a
  // bar; the next configure tries again.
  if (clientSide_ && drawsDecorations_ && !decorations_) {
    Decorations::Actions actions;
    actions.Close = [this] { sink_(CloseRequested{}); };
    // Only asks. maximized_ changes when the compositor answers with a configure, so the button
    // follows the state actually applied.
    actions.ToggleMaximized = [this] {
      if (maximized_) {
        xdg_toplevel_unset_maximized(toplevel_.get());
      } else {
        xdg_toplevel_set_maximized(toplevel_.get());
      }
    };
    actions.Minimize = [this] { Minimize(); };
    actions.Move = [this](std::uint32_t s) {
      xdg_toplevel_move(toplevel_.get(), connection_.Seat(), s);
    };
    actions.Resize = [this](std::uint32_t s, std::uint32_t edges) {
      xdg_toplevel_resize(toplevel_.get(), connection_.Seat(), s, edges);
    };
    actions.ShowMenu = [this](std::uint32_t s, int x, int y) {
      xdg_toplevel_show_window_menu(toplevel_.get(), connection_.Seat(), s, x, y);
    };
    actions.Changed = [this] { commitBeside(); };
    const auto makePresenter = [this](wl_surface* surface) -> Result<std::unique_ptr<Presenter>> {
      if (gl_) return MakeGlPresenter(gl_, surface);
      return MakeShmPresenter(connection_.Shm(), surface, false);
    };
    Result<std::unique_ptr<Decorations>> made =
        Decorations::Make(connection_, surface_.get(), makePresenter, std::move(actions));
    if (made) {
      decorations_ = std::move(made).Value();
      pointer_.SetInput(decorations_.get());
    }
  } else if (!clientSide_ && decorations_) {
    // The pointer holds a plain pointer to the decorations, so it is cleared before they are
    // destroyed.
    pointer_.SetInput(nullptr);
    decorations_.reset();
  }
  // Taken after the states and decorations above are settled, since barDp depends on them.
  const int bar = barDp();
  if (pendingWidth_ > 0 && pendingHeight_ > 0) {
    contentWidthDp_ = pendingWidth_;
    // The configured height covers the window geometry, bar included. With a bar of 30, say,
    // 800x600 leaves 800x570 for the content, and a height below the bar's still leaves 1.
    contentHeightDp_ = std::max(1, pendingHeight_ - bar);
  } else {
    // The size is ours: as asked, within the room the compositor says a window has.
    contentWidthDp_ = std::max(requestedWidthDp_, minWidthDp_);
    contentHeightDp_ = std::max(requestedHeightDp_, minHeightDp_);
    // The bounds are applied last and win over the minimum: 1000 requested with a minimum of 1200
    // and bounds of 1100 gives 1100.
    if (boundsWidth_ > 0) contentWidthDp_ = std::min(contentWidthDp_, boundsWidth_);
    if (boundsHeight_ > bar) contentHeightDp_ = std::min(contentHeightDp_, boundsHeight_ - bar);
  }
  configured_ = true;
  if (!mapped_ || SizePx() != committedSizePx_) {
    // Acked with the frame at this size.
    unacked_ = serial;
    // A later configure overwrites unacked_ if no frame has come yet; acking the newer serial
    // covers the older ones too.
    if (!first) sink_(Configured{});
    return;
  }
  // The size may have changed and come back before a frame was painted; this newer serial replaces
  // the one waiting. The ack goes before the commit in commitBeside, which makes it take effect.
  unacked_.reset();
  xdg_surface_ack_configure(xdgSurface_.get(), serial);
  commitBeside();
}

void Toplevel::scaleChanged() {
  // The pointer takes a whole scale, rounded up: 1.25 becomes 2.
  pointer_.SetScale(static_cast<int>(std::ceil(scale_->Scale())));
  if (configured_) sink_(Configured{});
}

void Toplevel::updateDecorations() {
  if (!decorations_) return;
  // Worked out from the committed frame, not from contentWidthDp_, which may already hold a size
  // whose frame is still to come. 1500 px at scale 1.25 gives 1200 dp, and the bar stays as wide
  // as the content on screen.
  const int widthDp = static_cast<int>(std::lround(committedSizePx_.X / committedScale_));
  const int heightDp = static_cast<int>(std::lround(committedSizePx_.Y / committedScale_));
  TitleBarLook look;
  look.Title = title_;
  look.Scale = committedScale_;
  look.Focused = activated_;
  // A tiled window gets the maximised look as well.
  look.Maximized = maximized_ || tiled_;
  decorations_->Set(widthDp, heightDp, ownDecorations(), look);
  const int bar = barDp();
  if (geometryWidth_ != widthDp || geometryHeight_ != heightDp || geometryBar_ != bar) {
    // The bar lies above the surface's origin, hence the negative y: a bar of 30 over 600 of
    // content gives y -30 and height 630.
    xdg_surface_set_window_geometry(xdgSurface_.get(), 0, -bar, widthDp, heightDp + bar);
    geometryWidth_ = widthDp;
    geometryHeight_ = heightDp;
    geometryBar_ = bar;
    // The minimum height sent includes the bar, so Present has to send it again.
    minSizeSent_ = false;
  }
  decorations_->Sync();
}

// Does nothing before the first frame is presented; Present brings the decorations up to date
// then. The commit is needed because window geometry is pending state until the surface is
// committed.
void Toplevel::commitBeside() {
  if (!mapped_) return;
  updateDecorations();
  wl_surface_commit(surface_.get());
  wl_display_flush(connection_.Display());
}

std::string Toplevel::Paint(const ops::OpList& list) {
  const frame::Point sizePx = SizePx();
  if (std::string err = presenter_->Paint(list, sizePx, {255, 255, 255, 255}); !err.empty()) {
    return err;
  }
  // Recorded at painting time, as a configure or a scale change may come before Present, which
  // must describe the buffer it really commits. A failed paint leaves these fields as they were.
  paintedSizePx_ = sizePx;
  paintedScale_ = scale_->Scale();
  painted_ = true;
  return "";
}

// Surface state, ack and geometry all have to be set before the presenter's commit so that they
// take effect together with the new buffer.
void Toplevel::Present() {
  if (!std::exchange(painted_, false)) return;
  // A frame at the size configured answers the configure; one painted before it came does not.
  if (unacked_ && paintedSizePx_ == SizePx()) {
    // If 640x480 was painted and 800x600 was configured since, the frame still goes out but the
    // serial waits for one at 800x600.
    xdg_surface_ack_configure(xdgSurface_.get(), *unacked_);
    unacked_.reset();
  }
  if (wp_viewport* viewport = scale_->Viewport()) {
    // With a viewport the destination size does the scaling, which allows fractions: a 1500 px
    // wide buffer at 1.25 is shown 1200 wide. Without one, only a whole buffer scale can be told.
    wl_surface_set_buffer_scale(surface_.get(), 1);
    wp_viewport_set_destination(viewport,
                                static_cast<int>(std::lround(paintedSizePx_.X / paintedScale_)),
                                static_cast<int>(std::lround(paintedSizePx_.Y / paintedScale_)));
  } else {
    wl_surface_set_buffer_scale(surface_.get(), std::max(1, static_cast<int>(paintedScale_)));
  }
  if (paintedSizePx_ != committedSizePx_ || paintedScale_ != committedScale_) {
    // Opaque whatever the buffer's format: the compositor need not blend what lies below.
    wl_region* opaque = wl_compositor_create_region(connection_.Compositor());
    wl_region_add(opaque, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_set_opaque_region(surface_.get(), opaque);
    // Setting the region copied it, so it can go at once.
    wl_region_destroy(opaque);
  }
  // Set before updateDecorations, which reads both.
  committedSizePx_ = paintedSizePx_;
  committedScale_ = paintedScale_;
  if (decorations_) {
    updateDecorations();
  } else {
    const int widthDp = static_cast<int>(std::lround(paintedSizePx_.X / paintedScale_));
    const int heightDp = static_cast<int>(std::lround(paintedSizePx_.Y / paintedScale_));
    if (geometryWidth_ != widthDp || geometryHeight_ != heightDp) {
      xdg_surface_set_window_geometry(xdgSurface_.get(), 0, 0, widthDp, heightDp);
      geometryWidth_ = widthDp;
      geometryHeight_ = heightDp;
    }
  }
  if (!minSizeSent_) {
    const int bar = barDp();
    // The minimum is told for content and bar together: 400 with a bar of 30 is sent as 430, while
    // 0 stays 0 and means none.
    xdg_toplevel_set_min_size(toplevel_.get(), minWidthDp_,
                              minHeightDp_ > 0 ? minHeightDp_ + bar : 0);
    minSizeSent_ = true;
  }
  // The first frame maps the window and asks for no callback: the frame with content,
  // usually right behind it, need not wait until the compositor has shown an empty one.
  presenter_->Commit([this] {
    // mapped_ is still false during the first commit, as it is set only further down.
    if (!mapped_) return;
    if (pacing_) pacing_(true);
    // The callback belongs to the commit that follows, so it must be requested inside this
    // function. From here until frameDone, pacing_ has been told to wait.
    frameCallback_.reset(wl_surface_frame(surface_.get()));
    static constexpr wl_callback_listener listener = {frameDone};
    wl_callback_add_listener(frameCallback_.get(), &listener, this);
  });
  wl_display_flush(connection_.Display());  // a failure is the lost compositor's, told by WaitEvent
  marks::Mark("frame presented");
  if (!std::exchange(mapped_, true)) {
    // Start-up notification: the launcher's token, given once.
    const std::string token = connection_.TakeActivationToken();
    if (!token.empty() && connection_.Activation() != nullptr) {
      xdg_activation_v1_activate(connection_.Activation(), token.c_str(), surface_.get());
      wl_display_flush(connection_.Display());
    }
  }
}

// The callback fires once, so its proxy is dropped here and the next Present requests a new one.
void Toplevel::frameDone(void* data, wl_callback*, std::uint32_t) {
  auto* self = static_cast<Toplevel*>(data);
  self->frameCallback_.reset();
  if (self->pacing_) self->pacing_(false);
}

std::string Toplevel::AfterFirstFrame() { return presenter_->AfterFirstFrame(); }

void Toplevel::SetTitle(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  xdg_toplevel_set_title(toplevel_.get(), title_.c_str());
  // Redraws Vell's bar with the new title without waiting for a frame of content.
  commitBeside();
}

// Only a window whose size is its own (not maximised, fullscreen or tiled) takes a new one.
void Toplevel::Resize(float widthDp, float heightDp) {
  // Stored even when the size cannot be applied now: a later configure that leaves the size to the
  // client, as on leaving the maximised state, starts from these.
  requestedWidthDp_ = toDp(widthDp);
  requestedHeightDp_ = toDp(heightDp);
  if (!configured_ || maximized_ || fullscreen_ || tiled_) return;
  int width = std::max(requestedWidthDp_, minWidthDp_);
  int height = std::max(requestedHeightDp_, minHeightDp_);
  if (boundsWidth_ > 0) width = std::min(width, boundsWidth_);
  if (boundsHeight_ > barDp()) height = std::min(height, boundsHeight_ - barDp());
  // An unchanged size sends no event, sparing a repaint. Otherwise the event asks for a frame at
  // the new size, with no serial involved.
  if (width == contentWidthDp_ && height == contentHeightDp_) return;
  contentWidthDp_ = width;
  contentHeightDp_ = height;
  sink_(Configured{});
}

void Toplevel::SetMinSize(float widthDp, float heightDp) {
  minWidthDp_ = widthDp > 0 ? toDp(widthDp) : 0;
  minHeightDp_ = heightDp > 0 ? toDp(heightDp) : 0;
  // Nothing is sent here; the new minimum goes out with the next presented frame.
  minSizeSent_ = false;
}

void Toplevel::Minimize() {
  xdg_toplevel_set_minimized(toplevel_.get());
  // No commit follows to push the request out, so it is flushed here.
  wl_display_flush(connection_.Display());
}

}  // namespace vell::toolkit::platform::wayland
