// Our own Wayland event queue and its dispatch thread.
#include <SDL.h>

#if defined(SDL_VIDEO_DRIVER_WAYLAND)

#include "internal/toolkit/window/wayland_queue.hpp"

#include "internal/toolkit/window/sdl_backends.hpp"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace vell::toolkit::window::wayland {

EventQueue::EventQueue(wl_display* display)
    : display_(display), queue_(wl_display_create_queue(display)), stop_(eventfd(0, EFD_CLOEXEC)) {}

EventQueue::~EventQueue() {
  Stop();
  wl_event_queue_destroy(queue_);
}

bool EventQueue::Roundtrip() { return wl_display_roundtrip_queue(display_, queue_) >= 0; }

bool EventQueue::Start() {
  if (!stop_) {
    return false;
  }
  dispatcher_ = std::thread([this] { dispatchUntilStopped(); });
  return true;
}

void EventQueue::Stop() {
  if (!dispatcher_.joinable()) {
    return;
  }
  const std::uint64_t one = 1;
  (void)!write(stop_.Get(), &one, sizeof one);
  dispatcher_.join();
}

// wl_display_dispatch_queue, with a second descriptor to stop on. A connection that fails
// ends the loop, and nothing on this queue is wanted any more. It is reported from here: a
// compositor gone is reported by the display watch too, but one that ended the connection
// for a refused request is alive, and SDL's thread may never see the error (it can be left
// waiting inside libdecor's dispatch).
void EventQueue::dispatchUntilStopped() {
  if (!dispatchUntilFailedOrStopped()) {
    const std::string err = sdl::wayland::ConnectionError(display_);
    if (!err.empty()) sdl::ReportLost(err);
  }
}

// False when the connection failed; true when stopped.
bool EventQueue::dispatchUntilFailedOrStopped() {
  const int connection = wl_display_get_fd(display_);
  for (;;) {
    // Events already read into the queue (by SDL's reads, or ours) go first.
    while (wl_display_prepare_read_queue(display_, queue_) != 0) {
      if (wl_display_dispatch_queue_pending(display_, queue_) < 0) {
        return false;
      }
    }
    pollfd ready[2] = {{connection, POLLIN, 0}, {stop_.Get(), POLLIN, 0}};
    int count;
    do {
      count = poll(ready, 2, -1);
    } while (count < 0 && errno == EINTR);
    if (count < 0 || ready[1].revents != 0) {
      wl_display_cancel_read(display_);  // lets a reader waiting for us go on
      return count >= 0;
    }
    // At the end of the stream the compositor's last words may sit read and not yet
    // dispatched (SDL's thread read them): a read now would leave only the end for libwayland
    // to report. Dispatching any queue dispatches the display's own events first.
    if (!sdl::wayland::NoteProtocolError(connection)) {
      wl_display_cancel_read(display_);
      if (wl_display_dispatch_queue_pending(display_, queue_) < 0) {
        return false;
      }
      if (wl_display_prepare_read_queue(display_, queue_) != 0) {
        continue;
      }
    }
    if (wl_display_read_events(display_) < 0 ||
        wl_display_dispatch_queue_pending(display_, queue_) < 0) {
      return false;
    }
  }
}

}  // namespace vell::toolkit::window::wayland

#endif
