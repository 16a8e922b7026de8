// The backend halves of the platform layer (x11.cpp, wayland.cpp) and what they share with
// the display watch. Internal to the window module.
#pragma once

#include <span>
#include <string>

struct SDL_Window;
struct wl_display;

namespace vell::toolkit::window::sdl {

// A connection of our own to the display, open for the rest of the process: its end is the
// display's end. `What` names the display in error texts (`X server ":5"`).
struct Watch {
  int Fd = -1;
  std::string What;
};

// Hands the first report of a lost display to the handler; later ones are dropped.
void ReportLost(const std::string& err);


namespace wayland {
// libwayland's log, global to it: its messages would otherwise go to stderr.
void Guard();
// libwayland's log to stderr again, as libwayland prints it: once SDL runs on another backend.
void Unguard();
// A connection of our own; with WAYLAND_SOCKET set (a connection handed over, for SDL to
// take as it is) a second descriptor of that socket instead.
Watch Open();
std::string Name();
// The error SDL's connection has failed with: the compositor gone, or a protocol error (the
// interface and the error's code); empty while it is alive (or not Wayland).
std::string ConnectionError(SDL_Window* window);
// The same for the connection itself.
std::string ConnectionError(wl_display* display);
// Looks at the bytes waiting on the connection `fd`, unread, for the compositor's error event.
// libwayland keeps the first error its readers meet: a protocol error read by one thread and
// not yet dispatched is lost to the end of the stream that another thread reads next. What is
// seen here names the error then. False at the end of the stream: the compositor closed the
// connection and everything it sent has been read.
bool NoteProtocolError(int fd);
// The compositor's error event among the whole messages that `bytes` starts with, as "error
// CODE on object @ID: MESSAGE"; empty when there is none.
std::string ErrorEventIn(std::span<const unsigned char> bytes);
}  // namespace wayland

}  // namespace vell::toolkit::window::sdl
