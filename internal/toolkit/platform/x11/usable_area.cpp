// Where windows may go: the window manager's work area, else a RandR monitor, else the screen.
#include <xcb/randr.h>

#include <algorithm>

#include "internal/toolkit/platform/x11/window.hpp"

namespace vell::toolkit::platform::x11 {
namespace {

std::optional<Rect> workArea(const Connection& connection) {
  xcb_connection_t* c = connection.Get();
  const xcb_get_property_cookie_t areaCookie = xcb_get_property(
      c, 0, connection.Root(), connection.Atom()._NET_WORKAREA, XCB_ATOM_CARDINAL, 0, 4 * 64);
  const xcb_get_property_cookie_t desktopCookie =
      xcb_get_property(c, 0, connection.Root(), connection.Atom()._NET_CURRENT_DESKTOP,
                       XCB_ATOM_CARDINAL, 0, 1);
  Reply<xcb_get_property_reply_t> area(xcb_get_property_reply(c, areaCookie, nullptr));
  Reply<xcb_get_property_reply_t> desktop(xcb_get_property_reply(c, desktopCookie, nullptr));
  if (!area || area->format != 32) return std::nullopt;
  const int count = xcb_get_property_value_length(area.get()) / 16;
  if (count <= 0) return std::nullopt;
  int current = 0;
  if (desktop && desktop->format == 32 && xcb_get_property_value_length(desktop.get()) == 4) {
    current = static_cast<int>(*static_cast<const std::uint32_t*>(xcb_get_property_value(desktop.get())));
  }
  if (current < 0 || current >= count) current = 0;
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(area.get())) + 4 * current;
  if (v[2] == 0 || v[3] == 0) return std::nullopt;
  return Rect{v[0], v[1], v[2], v[3]};
}

// The monitor under the pointer, else the primary one, else the first.
std::optional<Rect> monitor(const Connection& connection) {
  if (!connection.Extension().RandRMonitors) return std::nullopt;
  xcb_connection_t* c = connection.Get();
  const xcb_randr_get_monitors_cookie_t monitorsCookie =
      xcb_randr_get_monitors(c, connection.Root(), 1);
  const xcb_query_pointer_cookie_t pointerCookie = xcb_query_pointer(c, connection.Root());
  Reply<xcb_randr_get_monitors_reply_t> monitors(
      xcb_randr_get_monitors_reply(c, monitorsCookie, nullptr));
  Reply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(c, pointerCookie, nullptr));
  if (!monitors) return std::nullopt;
  std::optional<Rect> primary, first, underPointer;
  for (xcb_randr_monitor_info_iterator_t m = xcb_randr_get_monitors_monitors_iterator(monitors.get());
       m.rem > 0; xcb_randr_monitor_info_next(&m)) {
    const Rect rect{m.data->x, m.data->y, m.data->width, m.data->height};
    if (rect.W <= 0 || rect.H <= 0) continue;
    if (!first) first = rect;
    if (m.data->primary && !primary) primary = rect;
    if (pointer && pointer->root_x >= rect.X && pointer->root_x < rect.X + rect.W &&
        pointer->root_y >= rect.Y && pointer->root_y < rect.Y + rect.H && !underPointer) {
      underPointer = rect;
    }
  }
  if (underPointer) return underPointer;
  if (primary) return primary;
  return first;
}

// The root's size now: the setup's is the size at connection time.
Rect screenArea(const Connection& connection) {
  xcb_connection_t* c = connection.Get();
  Reply<xcb_get_geometry_reply_t> root(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, connection.Root()), nullptr));
  if (root) return Rect{0, 0, root->width, root->height};
  return Rect{0, 0, connection.Screen()->width_in_pixels, connection.Screen()->height_in_pixels};
}

// The part of `area` on the screen; nothing where none of it is.
std::optional<Rect> onScreen(const std::optional<Rect>& area, const Rect& screen) {
  if (!area) return std::nullopt;
  const std::int64_t left = std::max(area->X, screen.X), top = std::max(area->Y, screen.Y);
  const std::int64_t right = std::min(area->X + area->W, screen.X + screen.W);
  const std::int64_t bottom = std::min(area->Y + area->H, screen.Y + screen.H);
  if (right <= left || bottom <= top) return std::nullopt;
  return Rect{left, top, right - left, bottom - top};
}

}  // namespace

Rect UsableArea(const Connection& connection) {
  // A work area or monitor still as it was before the screen shrank (a window manager not yet
  // caught up) counts only where it is on the screen.
  const Rect screen = screenArea(connection);
  if (std::optional<Rect> area = onScreen(workArea(connection), screen)) return *area;
  if (std::optional<Rect> area = onScreen(monitor(connection), screen)) return *area;
  return screen;
}

}  // namespace vell::toolkit::platform::x11
