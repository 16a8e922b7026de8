// What the two xcb floors share: owning xcb replies and the connection, atoms, and the window's
// title and WM_DELETE_WINDOW protocol set in one round trip for the atoms.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace vell::bench::floors {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct ConnectionCloser {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

inline xcb_intern_atom_cookie_t askAtom(xcb_connection_t* connection, const char* name) {
  return xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
}

inline xcb_atom_t internAtom(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie) {
  const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The atoms a client message that asks the window to close carries.
struct CloseAtoms {
  xcb_atom_t Protocols = XCB_ATOM_NONE;
  xcb_atom_t DeleteWindow = XCB_ATOM_NONE;

  bool AsksToClose(const xcb_client_message_event_t& message) const {
    return message.type == Protocols && message.data.data32[0] == DeleteWindow;
  }
};

// Titles the window (WM_NAME and _NET_WM_NAME) and takes part in WM_DELETE_WINDOW.
inline CloseAtoms nameWindow(xcb_connection_t* connection, xcb_window_t window,
                             const std::string& title) {
  const xcb_intern_atom_cookie_t protocols = askAtom(connection, "WM_PROTOCOLS");
  const xcb_intern_atom_cookie_t deleteWindow = askAtom(connection, "WM_DELETE_WINDOW");
  const xcb_intern_atom_cookie_t netWmName = askAtom(connection, "_NET_WM_NAME");
  const xcb_intern_atom_cookie_t utf8 = askAtom(connection, "UTF8_STRING");
  CloseAtoms atoms{internAtom(connection, protocols), internAtom(connection, deleteWindow)};
  const xcb_atom_t nameAtom = internAtom(connection, netWmName);
  const xcb_atom_t utf8Atom = internAtom(connection, utf8);
  const auto titleBytes = static_cast<std::uint32_t>(title.size());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                      8, titleBytes, title.data());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, nameAtom, utf8Atom, 8, titleBytes,
                      title.data());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atoms.Protocols, XCB_ATOM_ATOM, 32,
                      1, &atoms.DeleteWindow);
  return atoms;
}

}  // namespace vell::bench::floors
