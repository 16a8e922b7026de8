// The connection to the X server: the screen, every atom the backend uses (interned in one
// batch) and the extensions it uses (queried once). Main thread only.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <string>

#include "internal/toolkit/result/result.hpp"

namespace vell::toolkit::platform::x11 {

// Every atom the backend uses, by name; X(name) lists them once for the batch.
#define VELL_X11_ATOMS(X)                                                                    \
  X(WM_PROTOCOLS) X(WM_DELETE_WINDOW) X(WM_STATE) X(WM_CHANGE_STATE) X(WM_CLIENT_MACHINE)  \
  X(UTF8_STRING) X(MANAGER) X(RESOURCE_MANAGER) X(_XSETTINGS_S0) X(_XSETTINGS_SETTINGS)     \
  X(_NET_WM_NAME) X(_NET_WM_ICON_NAME) X(_NET_WM_ICON) X(_NET_WM_PID) X(_NET_WM_PING)       \
  X(_NET_WM_SYNC_REQUEST) X(_NET_WM_SYNC_REQUEST_COUNTER) X(_NET_WM_WINDOW_TYPE)            \
  X(_NET_WM_WINDOW_TYPE_NORMAL) X(_NET_WORKAREA) X(_NET_CURRENT_DESKTOP)                    \
  X(_NET_FRAME_EXTENTS) X(_NET_STARTUP_ID) X(_NET_STARTUP_INFO) X(_NET_STARTUP_INFO_BEGIN)  \
  X(_NET_SUPPORTING_WM_CHECK)

struct Atoms {
#define VELL_X11_ATOM_FIELD(name) xcb_atom_t name = XCB_ATOM_NONE;
  VELL_X11_ATOMS(VELL_X11_ATOM_FIELD)
#undef VELL_X11_ATOM_FIELD
};

// What the server offers of the extensions the backend uses.
struct Extensions {
  bool Shm = false;
  std::uint8_t ShmCompletionEvent = 0;  // the event code of ShmCompletion
  bool Sync = false;
  bool RandR = false;
  std::uint8_t RandRFirstEvent = 0;
  bool RandRMonitors = false;  // RandR 1.5
  bool Xkb = false;
  std::uint8_t XkbFirstEvent = 0;
};

struct ConnectionDeleter {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using ConnectionPtr = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

// A reply of xcb's, freed with free().
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

class Connection {
 public:
  // Connects to DISPLAY. An error text naming the display when it cannot be reached.
  static Result<std::unique_ptr<Connection>> Open();

  xcb_connection_t* Get() const { return connection_.get(); }
  xcb_screen_t* Screen() const { return screen_; }
  xcb_window_t Root() const { return screen_->root; }
  const Atoms& Atom() const { return atoms_; }
  const Extensions& Extension() const { return extensions_; }
  // `X server ":1"`, for error texts.
  const std::string& Name() const { return name_; }
  // The connection's error as a line, or empty while it is alive.
  std::string Failure() const;
  // What Failure() says once the server has gone away.
  std::string LostText() const { return "display connection lost: " + name_ + " went away"; }
  // xcb_generate_id, or 0 when the connection has failed.
  std::uint32_t NewId() const;

 private:
  Connection() = default;

  ConnectionPtr connection_;
  xcb_screen_t* screen_ = nullptr;
  Atoms atoms_;
  Extensions extensions_;
  std::string name_;
};

// `X server ":1"` for the display DISPLAY names; "X server (DISPLAY unset)" without one.
std::string ServerName(const char* display);

}  // namespace vell::toolkit::platform::x11
