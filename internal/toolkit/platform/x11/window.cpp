// One X11 window: its making, hints, size, scale, frames and resize sync.
#include "internal/toolkit/platform/x11/window.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/platform/gpu_device.hpp"

namespace vell::toolkit::platform::x11 {
namespace {

// ICCCM's WM_NORMAL_HINTS flags and WM_HINTS flags and states.
constexpr std::uint32_t kPPosition = 4, kPSize = 8, kPMinSize = 16;
constexpr std::uint32_t kInputHint = 1, kStateHint = 2, kWindowGroupHint = 64;
constexpr std::uint32_t kNormalState = 1, kIconicState = 3;

// Dp × pixels per Dp in double precision, halves away from zero, within what X11 sizes hold.
std::int64_t toPx(float dp, float pxPerDp) {
  const double px = std::round(static_cast<double>(dp) * static_cast<double>(pxPerDp));
  if (!(px >= 1)) return 1;
  return static_cast<std::int64_t>(std::min(px, 16384.0));
}

void setProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                 std::uint8_t format, std::uint32_t count, const void* data) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, format, count, data);
}

void setText(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
             const std::string& text) {
  setProperty(c, window, property, type, 8, static_cast<std::uint32_t>(text.size()), text.data());
}

bool isAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// The value of a startup notification key, quoted as the protocol quotes it.
std::string quoted(const std::string& value) {
  std::string out = "\"";
  for (const char ch : value) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

std::uint8_t depthOf(const xcb_screen_t* screen, xcb_visualid_t visual) {
  for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0;
       xcb_depth_next(&d)) {
    for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0;
         xcb_visualtype_next(&v)) {
      if (v.data->visual_id == visual) return d.data->depth;
    }
  }
  return 0;
}

struct FrameExtents {
  std::int64_t Left = 0, Right = 0, Top = 0, Bottom = 0;
};

// What the window manager's frame adds around the window; nothing before it has framed it.
FrameExtents frameExtents(const Connection& connection, xcb_window_t window) {
  xcb_connection_t* c = connection.Get();
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c,
      xcb_get_property(c, 0, window, connection.Atom()._NET_FRAME_EXTENTS, XCB_ATOM_CARDINAL, 0, 4),
      nullptr));
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16) return {};
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  auto sane = [](std::uint32_t px) { return std::min<std::int64_t>(px, 4096); };
  return {sane(v[0]), sane(v[1]), sane(v[2]), sane(v[3])};
}

}  // namespace

Result<std::unique_ptr<Window>> Window::Open(const Connection& connection,
                                             const WindowRequest& request, float pxPerDp,
                                             const std::string& startupId, AwaitEvent await) {
  xcb_connection_t* c = connection.Get();
  const xcb_screen_t* screen = connection.Screen();

  // A server with no visual of 24 or 32 bits (depth 8) is refused before any GL driver is
  // loaded, which would print its own complaints first.
  Result<Visual> cpuVisual = ChooseVisual(connection);
  if (!cpuVisual) return Error{cpuVisual.ErrorText()};
  // GL where it is asked for, or where the machine has a GPU to run it on.
  const bool automatic = request.Paint == Painting::Automatic;
  std::shared_ptr<GlConfig> glConfig;
  if (request.Paint == Painting::Gpu || (automatic && HasGpuDevice())) {
    Result<std::shared_ptr<GlConfig>> config = ChooseGlConfig(connection);
    if (config) {
      glConfig = std::move(config).Value();
    } else if (!automatic) {
      return Error{config.ErrorText()};
    }
  }
  Visual visual;
  if (glConfig) {
    visual = Visual{VisualFor(*glConfig), depthOf(screen, VisualFor(*glConfig)),
                    VisualFor(*glConfig) == screen->root_visual};
  } else {
    visual = cpuVisual.Value();
  }

  const xcb_window_t id = connection.NewId();
  if (id == 0) return Error{connection.Failure()};
  std::unique_ptr<Window> self(new Window(connection, id));
  self->pxPerDp_ = pxPerDp;
  self->minWidthDp_ = request.MinWidthDp;
  self->minHeightDp_ = request.MinHeightDp;
  self->startupId_ = startupId;
  const Rect usable = UsableArea(connection);
  self->sizePx_ = self->fittedPx(request.WidthDp, request.HeightDp, usable);
  const frame::Point positionPx{usable.X + (usable.W - self->sizePx_.X) / 2,
                                usable.Y + (usable.H - self->sizePx_.Y) / 2};
  self->positionPx_ = positionPx;

  std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY |
                       XCB_CW_EVENT_MASK;
  std::vector<std::uint32_t> values = {
      0xffffffff,  // white where nothing is painted yet, opaque at depth 32 too
      0,
      XCB_GRAVITY_NORTH_WEST,  // a resize keeps the old pixels where they were
      XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_FOCUS_CHANGE |
          XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_PROPERTY_CHANGE};
  if (!visual.Default || visual.Depth != screen->root_depth) {
    self->colormap_ = connection.NewId();
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, self->colormap_, screen->root, visual.Id);
    mask |= XCB_CW_COLORMAP;
    values.push_back(self->colormap_);
  }
  xcb_create_window(c, visual.Depth, id, screen->root, static_cast<std::int16_t>(positionPx.X),
                    static_cast<std::int16_t>(positionPx.Y),
                    static_cast<std::uint16_t>(self->sizePx_.X),
                    static_cast<std::uint16_t>(self->sizePx_.Y), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, visual.Id, mask, values.data());
  self->created_ = true;
  marks::Mark("window created");

  const Atoms& atom = connection.Atom();
  self->SetTitle(request.Title);
  if (!request.AppId.empty()) {
    // Instance and class alike: the desktop entry's name.
    const std::string wmClass = request.AppId + '\0' + request.AppId + '\0';
    setText(c, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wmClass);
  }
  if (request.Icon != nullptr) self->SetIcon(*request.Icon);
  const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  setProperty(c, id, atom._NET_WM_PID, XCB_ATOM_CARDINAL, 32, 1, &pid);
  std::array<char, HOST_NAME_MAX + 1> host{};
  if (gethostname(host.data(), host.size() - 1) == 0) {
    setText(c, id, atom.WM_CLIENT_MACHINE, XCB_ATOM_STRING, host.data());
  }
  // The window is its own group: task lists and assistive tools find its process by it.
  const std::uint32_t hints[9] = {kInputHint | kStateHint | kWindowGroupHint, 1, kNormalState, 0,
                                  0, 0, 0, 0, id};
  setProperty(c, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
  setProperty(c, id, atom._NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 32, 1,
              &atom._NET_WM_WINDOW_TYPE_NORMAL);
  std::vector<xcb_atom_t> protocols = {atom.WM_DELETE_WINDOW, atom._NET_WM_PING};
  if (connection.Extension().Sync) {
    self->counter_ = connection.NewId();
    xcb_sync_create_counter(c, self->counter_, xcb_sync_int64_t{0, 0});
    setProperty(c, id, atom._NET_WM_SYNC_REQUEST_COUNTER, XCB_ATOM_CARDINAL, 32, 1,
                &self->counter_);
    protocols.push_back(atom._NET_WM_SYNC_REQUEST);
  }
  setProperty(c, id, atom.WM_PROTOCOLS, XCB_ATOM_ATOM, 32,
              static_cast<std::uint32_t>(protocols.size()), protocols.data());
  if (!startupId.empty()) setText(c, id, atom._NET_STARTUP_ID, atom.UTF8_STRING, startupId);
  self->setNormalHints(positionPx, usable);

  if (glConfig) {
    bool softwareRenderer = false;
    Result<std::unique_ptr<Presenter>> gl =
        NewGlPresenter(connection, id, glConfig, softwareRenderer);
    if (!gl && !automatic) return Error{gl.ErrorText()};
    // A GL that draws on the CPU does what the CPU painter does, through a GL driver.
    if (gl && !(softwareRenderer && automatic)) self->presenter_ = std::move(gl).Value();
  }
  if (!self->presenter_) {
    if (glConfig) {
      if (cpuVisual.Value().Id != visual.Id) {
        // The GL's window has a visual the CPU painter cannot fill: made again.
        return Error{"GL on EGL draws on the CPU and its window's visual does not suit the CPU "
                     "painter"};
      }
    }
    self->presenter_ = NewCpuPresenter(connection, id, visual, std::move(await));
  }
  marks::Mark("surface ready");
  xcb_map_window(c, id);
  xcb_flush(c);
  if (std::string err = connection.Failure(); !err.empty()) return Error{err};
  return self;
}

Window::~Window() {
  if (onClose_) onClose_();
  xcb_connection_t* c = connection_.Get();
  presenter_.reset();
  if (counter_ != 0) xcb_sync_destroy_counter(c, counter_);
  xcb_destroy_window(c, window_);
  if (colormap_ != 0) xcb_free_colormap(c, colormap_);
  xcb_flush(c);
}

frame::Point Window::fittedPx(float widthDp, float heightDp, const Rect& usable) const {
  // Nothing frames a window that is not made yet.
  const FrameExtents frame = created_ ? frameExtents(connection_, window_) : FrameExtents{};
  const std::int64_t roomW = std::max<std::int64_t>(1, usable.W - frame.Left - frame.Right);
  const std::int64_t roomH = std::max<std::int64_t>(1, usable.H - frame.Top - frame.Bottom);
  const std::int64_t minW = minWidthDp_ > 0 ? toPx(minWidthDp_, pxPerDp_) : 1;
  const std::int64_t minH = minHeightDp_ > 0 ? toPx(minHeightDp_, pxPerDp_) : 1;
  return {std::min(std::max(toPx(widthDp, pxPerDp_), minW), roomW),
          std::min(std::max(toPx(heightDp, pxPerDp_), minH), roomH)};
}

void Window::setNormalHints(std::optional<frame::Point> positionPx, const Rect& usable) {
  std::uint32_t hints[18] = {};
  hints[0] = kPSize;
  if (positionPx) {
    hints[0] |= kPPosition;
    hints[1] = static_cast<std::uint32_t>(positionPx->X);
    hints[2] = static_cast<std::uint32_t>(positionPx->Y);
  }
  hints[3] = static_cast<std::uint32_t>(sizePx_.X);
  hints[4] = static_cast<std::uint32_t>(sizePx_.Y);
  if (minWidthDp_ > 0 || minHeightDp_ > 0) {
    // Never more than the screen has room for.
    hints[0] |= kPMinSize;
    hints[5] = static_cast<std::uint32_t>(
        std::min<std::int64_t>(toPx(minWidthDp_, pxPerDp_), std::max<std::int64_t>(usable.W, 1)));
    hints[6] = static_cast<std::uint32_t>(
        std::min<std::int64_t>(toPx(minHeightDp_, pxPerDp_), std::max<std::int64_t>(usable.H, 1)));
  }
  setProperty(connection_.Get(), window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
              hints);
}

void Window::SetTitle(const std::string& title) {
  xcb_connection_t* c = connection_.Get();
  const Atoms& atom = connection_.Atom();
  setText(c, window_, atom._NET_WM_NAME, atom.UTF8_STRING, title);
  setText(c, window_, atom._NET_WM_ICON_NAME, atom.UTF8_STRING, title);
  const xcb_atom_t legacyType = isAscii(title) ? xcb_atom_t{XCB_ATOM_STRING} : atom.UTF8_STRING;
  setText(c, window_, XCB_ATOM_WM_NAME, legacyType, title);
  setText(c, window_, XCB_ATOM_WM_ICON_NAME, legacyType, title);
}

std::vector<std::uint32_t> NetWmIcon(const IconImages& images) {
  std::vector<std::uint32_t> cardinals;
  for (const image::Image& img : images) {
    cardinals.push_back(static_cast<std::uint32_t>(img.Width));
    cardinals.push_back(static_cast<std::uint32_t>(img.Height));
    for (int y = 0; y < img.Height; ++y) {
      for (int x = 0; x < img.Width; ++x) {
        const std::uint8_t* p = img.At(x, y);
        cardinals.push_back(static_cast<std::uint32_t>(p[3]) << 24 |
                            static_cast<std::uint32_t>(p[0]) << 16 |
                            static_cast<std::uint32_t>(p[1]) << 8 | p[2]);
      }
    }
  }
  return cardinals;
}

void Window::SetIcon(const IconImages& images) {
  // Every size in one property: a task bar's 16 px and a switcher's 64 px each from its own.
  const std::vector<std::uint32_t> cardinals = NetWmIcon(images);
  if (cardinals.empty()) return;
  setProperty(connection_.Get(), window_, connection_.Atom()._NET_WM_ICON, XCB_ATOM_CARDINAL, 32,
              static_cast<std::uint32_t>(cardinals.size()), cardinals.data());
}

void Window::Resize(float widthDp, float heightDp) {
  const frame::Point sizePx = fittedPx(widthDp, heightDp, UsableArea(connection_));
  const std::uint32_t values[] = {static_cast<std::uint32_t>(sizePx.X),
                                  static_cast<std::uint32_t>(sizePx.Y)};
  xcb_configure_window(connection_.Get(), window_,
                       XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
  xcb_flush(connection_.Get());
}

void Window::SetMinSize(float widthDp, float heightDp) {
  minWidthDp_ = widthDp;
  minHeightDp_ = heightDp;
  setNormalHints(std::nullopt, UsableArea(connection_));
  xcb_flush(connection_.Get());
}

void Window::Minimize() {
  // ICCCM 4.1.4: a client asks to be iconified with WM_CHANGE_STATE to the root.
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window_;
  message.type = connection_.Atom().WM_CHANGE_STATE;
  message.data.data32[0] = kIconicState;
  xcb_send_event(connection_.Get(), 0, connection_.Root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection_.Get());
}

std::string Window::Paint(const ops::OpList& list) {
  paintedSizePx_ = sizePx_;
  return presenter_->Paint(list, sizePx_);
}

void Window::Present() {
  presenter_->Present();
  // The window manager shows the new size once its frame is in, not before.
  if (syncOwed_ && paintedSizePx_ == sizePx_) {
    setCounter(*syncOwed_);
    syncOwed_.reset();
  }
  xcb_flush(connection_.Get());
}

std::string Window::AfterFirstFrame() {
  std::string err = presenter_->AfterFirstFrame();
  if (!startupId_.empty()) sendStartupComplete();
  return err;
}

void Window::setCounter(std::uint64_t value) {
  if (counter_ == 0) return;
  const xcb_sync_int64_t counterValue{static_cast<std::int32_t>(value >> 32),
                                      static_cast<std::uint32_t>(value & 0xffffffff)};
  xcb_sync_set_counter(connection_.Get(), counter_, counterValue);
}

// The launcher's busy cursor ends: the startup notification's "remove" message, in pieces of
// 20 bytes to the root, the first of them _NET_STARTUP_INFO_BEGIN.
void Window::sendStartupComplete() {
  const std::string text = "remove: ID=" + quoted(startupId_);
  const std::size_t length = text.size() + 1;  // with its NUL
  for (std::size_t at = 0; at < length; at += 20) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 8;
    message.window = window_;
    message.type = at == 0 ? connection_.Atom()._NET_STARTUP_INFO_BEGIN
                           : connection_.Atom()._NET_STARTUP_INFO;
    std::memcpy(message.data.data8, text.c_str() + at, std::min<std::size_t>(20, length - at));
    xcb_send_event(connection_.Get(), 0, connection_.Root(), XCB_EVENT_MASK_PROPERTY_CHANGE,
                   reinterpret_cast<const char*>(&message));
  }
  xcb_flush(connection_.Get());
  startupId_.clear();
}

bool Window::Configured(const xcb_configure_notify_event_t* event) {
  // A synthetic event (the window manager's) has the position on the screen; a real one has
  // it in the parent, which is the screen only for a window nobody framed.
  if ((event->response_type & 0x80) != 0 || !reparented_) {
    positionPx_ = {event->x, event->y};
  }
  const frame::Point sizePx{event->width, event->height};
  if (sizePx == sizePx_) {
    if (syncRequested_) setCounter(*std::exchange(syncRequested_, std::nullopt));
    return false;
  }
  sizePx_ = sizePx;
  if (pendingPxPerDp_) {
    pxPerDp_ = *std::exchange(pendingPxPerDp_, std::nullopt);
  }
  if (syncRequested_) syncOwed_ = std::exchange(syncRequested_, std::nullopt);
  return true;
}

void Window::Mapped(bool mapped) {
  // An iconified window asks for no frames; shown again, it paints the latest content.
  if (pacing_) pacing_(!mapped);
}

bool Window::Rescale(float pxPerDp) {
  const float widthDp = static_cast<float>(sizePx_.X) / pxPerDp_;
  const float heightDp = static_cast<float>(sizePx_.Y) / pxPerDp_;
  const float before = pxPerDp_;
  pxPerDp_ = pxPerDp;  // fittedPx and the hints at the new scale
  const Rect usable = UsableArea(connection_);
  const frame::Point sizePx = fittedPx(widthDp, heightDp, usable);
  setNormalHints(std::nullopt, usable);
  if (sizePx == sizePx_) return true;
  pxPerDp_ = before;  // until the window has the size that goes with it
  pendingPxPerDp_ = pxPerDp;
  moveAndResize(usable, sizePx);
  return false;
}

// Where the window fits inside `usable` at `sizePx`: moved no further than it must be.
void Window::moveAndResize(const Rect& usable, frame::Point sizePx) {
  const std::int64_t x =
      std::clamp(positionPx_.X, usable.X, std::max(usable.X, usable.X + usable.W - sizePx.X));
  const std::int64_t y =
      std::clamp(positionPx_.Y, usable.Y, std::max(usable.Y, usable.Y + usable.H - sizePx.Y));
  const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                  static_cast<std::uint32_t>(sizePx.X),
                                  static_cast<std::uint32_t>(sizePx.Y)};
  xcb_configure_window(connection_.Get(), window_,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       values);
  xcb_flush(connection_.Get());
}

void Window::KeepOnScreen() {
  const Rect usable = UsableArea(connection_);
  const bool inside = positionPx_.X >= usable.X && positionPx_.Y >= usable.Y &&
                      positionPx_.X + sizePx_.X <= usable.X + usable.W &&
                      positionPx_.Y + sizePx_.Y <= usable.Y + usable.H;
  if (inside) return;
  moveAndResize(usable, fittedPx(static_cast<float>(sizePx_.X) / pxPerDp_,
                                 static_cast<float>(sizePx_.Y) / pxPerDp_, usable));
}

}  // namespace vell::toolkit::platform::x11
