// The pointer's cursor and events.
#include "internal/toolkit/platform/wayland/cursors.hpp"

#include <cstdlib>
#include <cstring>

namespace vell::toolkit::platform::wayland {
namespace {

// The size before scaling, in pixels. atoi gives 0 for text that is no number, so unset, "big",
// "0", "-5" and "300" all end at 24, while "48" stays 48.
int cursorSizePx() {
  const char* size = std::getenv("XCURSOR_SIZE");
  const int parsed = size != nullptr ? std::atoi(size) : 0;
  return parsed > 0 && parsed <= 256 ? parsed : 24;
}

}  // namespace

// The connection is kept by reference and must outlive this object.
Pointer::Pointer(Connection& connection) : connection_(connection) {}

Pointer::~Pointer() {
  if (theme_ != nullptr) wl_cursor_theme_destroy(theme_);
}

// Forgets the surface and shape of the previous pointer first, so show() does nothing until the
// new one reports an enter. The old wl_pointer is not released here.
void Pointer::Attach(wl_pointer* pointer) {
  pointer_ = pointer;
  over_ = nullptr;
  shown_.clear();
  if (pointer == nullptr) return;
  // libwayland keeps the address of the listener, hence static. An event whose handler is null
  // aborts the client, so the events not used here get empty handlers.
  static constexpr wl_pointer_listener listener = {
      enter,
      leave,
      motion,
      button,
      [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},  // axis
      [](void*, wl_pointer*) {},                                            // frame
      [](void*, wl_pointer*, std::uint32_t) {},                             // axis_source
      [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},              // axis_stop
      [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},               // axis_discrete
      [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},               // axis_value120
  };
  wl_pointer_add_listener(pointer, &listener, this);
}

// show() both multiplies and divides by the scale, so it is kept at 1 or more.
void Pointer::SetScale(int scale) { scale_ = scale < 1 ? 1 : scale; }

// The theme is loaded on the pointer's first visit, at the scale the window has then, and
// again when the scale changes: a window the pointer never visits loads none.
void Pointer::show(const char* name) {
  // Motion calls this for each event; the name comparison ends it early while the shape stays the
  // same.
  if (pointer_ == nullptr || over_ == nullptr || shown_ == name) return;
  if (theme_ == nullptr || themeScale_ != scale_) {
    if (theme_ != nullptr) wl_cursor_theme_destroy(theme_);
    theme_ = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), cursorSizePx() * scale_,
                                  connection_.Shm());
    themeScale_ = scale_;
  }
  wl_cursor* cursor = theme_ != nullptr ? wl_cursor_theme_get_cursor(theme_, name) : nullptr;
  // A theme without this shape falls back to the arrow. shown_ still takes the name asked for, so
  // the lookup is not repeated on each motion.
  if (cursor == nullptr && theme_ != nullptr)
    cursor = wl_cursor_theme_get_cursor(theme_, "left_ptr");
  if (cursor == nullptr || cursor->image_count == 0) return;
  // Only the first image is used, so an animated cursor stands still.
  wl_cursor_image* image = cursor->images[0];
  wl_buffer* buffer = wl_cursor_image_get_buffer(image);
  if (buffer == nullptr) return;
  if (!cursorSurface_) cursorSurface_.reset(wl_compositor_create_surface(connection_.Compositor()));
  // The image is in pixels and the hotspot is sent in surface units: at scale 2 a 48 pixel image
  // covers 24 units, and a hotspot at pixel 10 is sent as 5.
  wl_surface_set_buffer_scale(cursorSurface_.get(), themeScale_);
  wl_surface_attach(cursorSurface_.get(), buffer, 0, 0);
  // Damage is clipped to the surface, so the largest extent covers an image of whatever size.
  wl_surface_damage(cursorSurface_.get(), 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(cursorSurface_.get());
  // The compositor ignores a cursor request that does not carry the serial of the latest enter.
  wl_pointer_set_cursor(pointer_, enterSerial_, cursorSurface_.get(),
                        static_cast<std::int32_t>(image->hotspot_x) / themeScale_,
                        static_cast<std::int32_t>(image->hotspot_y) / themeScale_);
  shown_ = name;
}

void Pointer::enter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface,
                    wl_fixed_t x, wl_fixed_t y) {
  auto* self = static_cast<Pointer*>(data);
  // The surface and serial must be stored before show(), which returns at once while over_ is null
  // and sends the serial.
  self->over_ = surface;
  self->enterSerial_ = serial;
  self->shown_.clear();  // the compositor forgets the cursor on leaving
  const char* name =
      self->input_ != nullptr
          ? self->input_->PointerAt(surface, wl_fixed_to_double(x), wl_fixed_to_double(y))
          : "left_ptr";
  self->show(name);
}

void Pointer::leave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
  auto* self = static_cast<Pointer*>(data);
  self->over_ = nullptr;
  if (self->input_ != nullptr) self->input_->PointerLeft();
}

void Pointer::motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
  auto* self = static_cast<Pointer*>(data);
  // Without an input the arrow set on entering stays.
  if (self->over_ == nullptr || self->input_ == nullptr) return;
  self->show(self->input_->PointerAt(self->over_, wl_fixed_to_double(x), wl_fixed_to_double(y)));
}

// The event carries no position, so the receiver has to remember the one from its last PointerAt.
void Pointer::button(void* data, wl_pointer*, std::uint32_t serial, std::uint32_t timeMs,
                     std::uint32_t button, std::uint32_t state) {
  auto* self = static_cast<Pointer*>(data);
  if (self->over_ == nullptr || self->input_ == nullptr) return;
  self->input_->PointerButton(serial, button, state == WL_POINTER_BUTTON_STATE_PRESSED, timeMs);
}

}  // namespace vell::toolkit::platform::wayland
