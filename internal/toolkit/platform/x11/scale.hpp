// The desktop's scale on X11: Xft/DPI from the XSETTINGS manager where one runs (GNOME, Xfce,
// MATE), else Xft.dpi from the root window's RESOURCE_MANAGER, else 96 dpi; followed while
// the program runs. Main thread only.
#pragma once

#include <xcb/xcb.h>

#include "internal/toolkit/platform/x11/connection.hpp"

namespace vell::toolkit::platform::x11 {

class DesktopScale {
 public:
  // Reads the scale now, and asks for the events that tell of its changes.
  explicit DesktopScale(const Connection& connection);

  // Pixels per Dp.
  float PxPerDp() const { return pxPerDp_; }
  // An event that may change the scale: true when it did. Other events: false.
  bool Handle(const xcb_generic_event_t* event);

 private:
  void findManager();
  float read();

  const Connection& connection_;
  xcb_window_t manager_ = XCB_WINDOW_NONE;  // the XSETTINGS manager's window
  float pxPerDp_ = 1;
};

}  // namespace vell::toolkit::platform::x11
