// Our own Wayland event queue and its dispatch thread.
#include <SDL.h>

#if defined(SDL_VIDEO_DRIVER_WAYLAND)

#include "internal/toolkit/window/wayland_queue.hpp"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>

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
// (the compositor gone) ends the loop: the display watch reports the loss, and nothing on this
// queue is wanted any more.
void EventQueue::dispatchUntilStopped() {
  const int connection = wl_display_get_fd(display_);
  for (;;) {
    // Events already read into the queue (by SDL's reads, or ours) go first.
    while (wl_display_prepare_read_queue(display_, queue_) != 0) {
      if (wl_display_dispatch_queue_pending(display_, queue_) < 0) {
        return;
      }
    }
    pollfd ready[2] = {{connection, POLLIN, 0}, {stop_.Get(), POLLIN, 0}};
    int count;
    do {
      count = poll(ready, 2, -1);
    } while (count < 0 && errno == EINTR);
    if (count < 0 || ready[1].revents != 0) {
      wl_display_cancel_read(display_);  // lets a reader waiting for us go on
      return;
    }
    if (wl_display_read_events(display_) < 0 ||
        wl_display_dispatch_queue_pending(display_, queue_) < 0) {
      return;
    }
  }
}

}  // namespace vell::toolkit::window::wayland

#endif
