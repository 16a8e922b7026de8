// Platform details below SDL: the display's pixels per Dp where SDL does not report it, and
// a handler for a lost display connection. Internal to the window module.
#pragma once

#include <string>

struct SDL_Window;

namespace vell::toolkit::window::platform {

// Pixels per Dp the desktop asks for on `window`'s display (X11: Xft.dpi / 96), or 0 when it
// says nothing.
float DesktopScale(SDL_Window* window);

// Called once, on the thread that lost the display connection, with the error's text. It
// must not return.
using LostHandler = void (*)(const std::string& err);

// Catches a lost display connection (on X11 Xlib would otherwise exit the process).
void OnDisplayLost(LostHandler handler);

}  // namespace vell::toolkit::window::platform
