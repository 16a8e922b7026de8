// The desktop's scale on X11, read and followed.
#include "internal/toolkit/platform/x11/scale.hpp"

#include <span>
#include <string_view>

#include "internal/toolkit/platform/x11/settings.hpp"

namespace vell::toolkit::platform::x11 {
namespace {

// A property's whole value, up to 1 MiB.
Reply<xcb_get_property_reply_t> wholeProperty(xcb_connection_t* c, xcb_window_t window,
                                              xcb_atom_t property) {
  // The length argument counts four-byte units, so 1 << 18 (262144) of them make the 1 MiB limit.
  // Any property type is accepted. An X error leaves the reply null, which callers check before
  // touching the value.
  return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 18), nullptr));
}

}  // namespace

// Events are selected before the first read, so a change that lands between the two still arrives
// as an event for Handle. findManager must come before read, which takes its window from manager_.
DesktopScale::DesktopScale(const Connection& connection) : connection_(connection) {
  // The root tells of a new manager (MANAGER, to StructureNotify) and of new resources.
  const std::uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection_.Get(), connection_.Root(), XCB_CW_EVENT_MASK,
                               &rootEvents);
  findManager();
  pxPerDp_ = read();
}

void DesktopScale::findManager() {
  xcb_connection_t* c = connection_.Get();
  // Cleared first, so a failed query or an unowned selection leaves no stale window and read goes
  // straight to the root's resources.
  manager_ = XCB_WINDOW_NONE;
  Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      c, xcb_get_selection_owner(c, connection_.Atom()._XSETTINGS_S0), nullptr));
  if (!owner || owner->owner == XCB_WINDOW_NONE) return;
  manager_ = owner->owner;
  // Its settings change on its window, and it is gone when its window is.
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, manager_, XCB_CW_EVENT_MASK, &events);
}

// Tries the manager's property, then the root's resources; a source that is missing or yields no
// dpi falls through to the next. An Xft/DPI of 147456 is 144 dpi and returns 1.5. With neither
// source the result is 1, the scale of 96 dpi.
float DesktopScale::read() {
  xcb_connection_t* c = connection_.Get();
  if (manager_ != XCB_WINDOW_NONE) {
    Reply<xcb_get_property_reply_t> settings =
        wholeProperty(c, manager_, connection_.Atom()._XSETTINGS_SETTINGS);
    if (settings) {
      const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(settings.get()));
      const auto length = static_cast<std::size_t>(xcb_get_property_value_length(settings.get()));
      if (std::optional<double> dpi = XsettingsDpi(std::span(bytes, length))) {
        return ScaleForDpi(*dpi);
      }
    }
  }
  Reply<xcb_get_property_reply_t> resources =
      wholeProperty(c, connection_.Root(), connection_.Atom().RESOURCE_MANAGER);
  if (resources) {
    const auto* text = static_cast<const char*>(xcb_get_property_value(resources.get()));
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(resources.get()));
    if (std::optional<double> dpi = ResourceDpi(std::string_view(text, length))) {
      return ScaleForDpi(*dpi);
    }
  }
  return 1;
}

bool DesktopScale::Handle(const xcb_generic_event_t* event) {
  const Atoms& atom = connection_.Atom();
  bool reread = false;
  // The top bit marks events sent by a client with SendEvent, as MANAGER messages are; masking it
  // lets them reach their case.
  switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
      const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      reread = (notify->window == connection_.Root() && notify->atom == atom.RESOURCE_MANAGER) ||
               (notify->window == manager_ && notify->atom == atom._XSETTINGS_SETTINGS);
      break;
    }
    case XCB_CLIENT_MESSAGE: {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
      // MANAGER announces the new owner of some manager selection, and data32[1] names which one;
      // other selections are ignored.
      if (message->window == connection_.Root() && message->type == atom.MANAGER &&
          message->data.data32[1] == atom._XSETTINGS_S0) {
        findManager();
        reread = true;
      }
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* notify = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
      // The old window id is dead, so the selection is asked again: a successor may already own
      // it, or none does.
      if (notify->window == manager_ && manager_ != XCB_WINDOW_NONE) {
        findManager();
        reread = true;
      }
      break;
    }
    default:
      return false;
  }
  if (!reread) return false;
  const float before = pxPerDp_;
  pxPerDp_ = read();
  // A reread need not change the scale: dpi going from 600 to 700 is clamped to 6 both times, and
  // the answer is false.
  return pxPerDp_ != before;
}

}  // namespace vell::toolkit::platform::x11
