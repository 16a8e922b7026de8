// Platform details below SDL: the display's pixels per Dp where SDL does not report it, and
// everything that makes a lost display connection end in one error instead of a library's
// own exit, message, crash or hang. Internal to the window module.
#pragma once

#include <string>

struct SDL_Window;

namespace vell::toolkit::window::platform {

// Pixels per Dp the desktop asks for on `window`'s display (X11: Xft.dpi / 96), or 0 when it
// says nothing.
float DesktopScale(SDL_Window* window);

// Called at most once, with the error's text, on whichever thread saw the connection end
// first. It returns; that thread then stays out of the libraries for good.
using LostHandler = void (*)(const std::string& err);

// Before SDL's first call: keeps SDL to the desktop backends and turns what the libraries
// under it do when the display goes away (Xlib's exit, libwayland's messages, a crash on
// a dead connection in the GL driver or in SDL's Wayland start-up, SIGPIPE) into a call of
// `handler`. A compositor is watched from here on (see WatchDisplay).
void GuardDisplayConnection(LostHandler handler);

// Once SDL runs on `driver`: watches a connection of our own to the same display from a
// thread of its own, which reports the moment the display goes away, whatever the main
// thread is doing then; stops watching displays SDL did not pick. Reports at once when the
// display cannot be reached.
void WatchDisplay(const char* driver);

// The displays SDL looks for, for the error when it finds none.
std::string DisplayNames();

// Whether SDL's own connection has failed (Wayland turns a lost compositor into SDL_QUIT);
// reports it when it has.
bool DisplayLost(SDL_Window* window);

// What a thread does once the display is gone: any further call into Xlib, libwayland or GL
// could hang, exit or crash, so it waits for the process to end instead.
[[noreturn]] void ParkForever();

}  // namespace vell::toolkit::window::platform
