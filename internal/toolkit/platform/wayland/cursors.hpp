// The pointer over the window: its cursor (libwayland-cursor, XCURSOR_THEME and XCURSOR_SIZE,
// at the window's scale) and its events handed to what lies under it (Vell's own title bar and
// border; the content takes none). Internal to the Wayland backend; main thread only.
#pragma once

#include <wayland-client.h>
#include <wayland-cursor.h>

#include <cstdint>
#include <string>

#include "internal/toolkit/platform/wayland/connection.hpp"

namespace vell::toolkit::platform::wayland {

// What takes the pointer's events over some of the window's surfaces.
class PointerInput {
 public:
  virtual ~PointerInput() = default;
  // The cursor's name ("left_ptr", "top_left_corner", ...) at (x, y) on `surface`, in its
  // units; the pointer is there now.
  virtual const char* PointerAt(wl_surface* surface, double x, double y) = 0;
  virtual void PointerButton(std::uint32_t serial, std::uint32_t button, bool pressed,
                             std::uint32_t timeMs) = 0;
  virtual void PointerLeft() = 0;
};

class Pointer {
 public:
  explicit Pointer(Connection& connection);
  ~Pointer();
  Pointer(const Pointer&) = delete;
  Pointer& operator=(const Pointer&) = delete;

  // Listens to `pointer` (null: it is gone).
  void Attach(wl_pointer* pointer);
  // Where events go; null: nowhere (the cursor is the arrow everywhere).
  void SetInput(PointerInput* input) { input_ = input; }
  // The window's scale changed: cursors at the new size from the next shape on.
  void SetScale(int scale);

 private:
  void show(const char* name);
  static void enter(void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface* surface,
                    wl_fixed_t x, wl_fixed_t y);
  static void leave(void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface* surface);
  static void motion(void* data, wl_pointer* pointer, std::uint32_t timeMs, wl_fixed_t x,
                     wl_fixed_t y);
  static void button(void* data, wl_pointer* pointer, std::uint32_t serial, std::uint32_t timeMs,
                     std::uint32_t button, std::uint32_t state);

  Connection& connection_;
  wl_pointer* pointer_ = nullptr;
  PointerInput* input_ = nullptr;
  wl_surface* over_ = nullptr;  // the surface the pointer is on; null: none of ours
  std::uint32_t enterSerial_ = 0;
  int scale_ = 1;
  wl_cursor_theme* theme_ = nullptr;
  int themeScale_ = 0;
  Owned<wl_surface> cursorSurface_;
  std::string shown_;  // the cursor shown now
};

}  // namespace vell::toolkit::platform::wayland
