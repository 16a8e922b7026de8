// Platform details below SDL: which desktops SDL may drive, the display's pixels per Dp
// where SDL does not report it, and everything that makes a lost display connection end in
// one error instead of a library's own exit, message, crash or hang. Internal to the window
// module; each job has a file of its own (backend_choice, crash_guard, display_watch,
// desktop_scale), and platform.cpp puts them in place before SDL starts.
#pragma once

#include <string>

struct SDL_Window;

namespace vell::toolkit::window::sdl {

// Called at most once, with the error's text, on whichever thread saw the connection end
// first. It returns; that thread then stays out of the libraries for good.
using LostHandler = void (*)(const std::string& err);

// Before SDL's first call: keeps SDL to the desktop backends and turns what the libraries
// under it do when the display goes away (Xlib's exit, libwayland's messages, a crash on
// a dead connection in the GL driver or in SDL's Wayland start-up, SIGPIPE) into a call of
// `handler`. A compositor is watched from here on (see WatchDisplay).
void GuardDisplayConnection(LostHandler handler);
// Once SDL runs on `driver`: the display it picked is watched (WatchDisplay), and what was put
// in place only for the backends SDL did not pick is handed back (libwayland's log).
void SdlStarted(const char* driver);

// ---- backend_choice.cpp
// Keeps SDL to the desktops it was built with: without one SDL would fall back to its
// offscreen backend and run on, unseen. SDL_VIDEODRIVER in the environment has the last word.
void ChooseBackends();
// The displays SDL looks for, for the error when it finds none.
std::string DisplayNames();

// ---- display_watch.cpp
void SetLostHandler(LostHandler handler);
// Connections of our own to the displays watched from before SDL_Init (a compositor: SDL's
// Wayland start-up faults on a lost one), and the watcher thread over them.
void WatchBeforeSdlInit();
// Once SDL runs on `driver`: watches a connection of our own to the same display from a
// thread of its own, which reports the moment the display goes away, whatever the main
// thread is doing then; stops watching displays SDL did not pick. Reports at once when the
// display cannot be reached.
void WatchDisplay(const char* driver);
// Whether SDL's own connection has failed (Wayland turns a lost compositor into SDL_QUIT);
// reports it when it has.
bool DisplayLost(SDL_Window* window);
// Async-signal-safe: whether the display is known gone, or one of our connections to it ends
// within `waitMs` (the server's sockets close one after another as it dies, so ours can lag
// behind SDL's by a moment).
bool ConnectionEnded(int waitMs);
// What a thread does once the display is gone: any further call into Xlib, libwayland or GL
// could hang, exit or crash, so it waits for the process to end instead.
[[noreturn]] void ParkForever();

}  // namespace vell::toolkit::window::sdl
