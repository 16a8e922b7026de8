// An event queue of our own on SDL's Wayland connection, and the thread that dispatches it.
// Internal to the window module (the Wayland surface); only where SDL drives Wayland.
#pragma once

#include <wayland-client.h>

#include <memory>
#include <thread>

#include "internal/toolkit/platform/unique_fd.hpp"

namespace vell::toolkit::window::wayland {

// A proxy wrapper (wl_proxy_create_wrapper): requests made through it put their new objects,
// and so those objects' events, on another queue. Deleting it leaves the object it wraps.
template <class T>
struct WrapperDeleter {
  void operator()(T* wrapper) const { wl_proxy_wrapper_destroy(wrapper); }
};
template <class T>
using Wrapper = std::unique_ptr<T, WrapperDeleter<T>>;

// The events of our objects (registry, wl_shm, buffers, frame callbacks) come to this queue,
// so that SDL's dispatch of the default queue and ours never take each other's events.
//
// SDL_WaitEvent does not return for events that land here, so once Start() is called a
// thread of its own dispatches the queue. It reads the connection in turn with SDL through
// libwayland's prepare_read protocol: whichever thread reads, each queue gets its own events,
// and a reader waits only for the other readers that prepared with it, all of whom poll the
// same socket. Listeners of objects on this queue run on that thread from then on.
class EventQueue {
 public:
  explicit EventQueue(wl_display* display);
  // Stops the thread; every proxy on the queue must be destroyed before this.
  ~EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // A wrapper of `proxy` whose new objects come to this queue; null when out of memory.
  template <class T>
  Wrapper<T> Wrap(T* proxy) {
    T* wrapper = static_cast<T*>(wl_proxy_create_wrapper(proxy));
    if (wrapper != nullptr) {
      wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_);
    }
    return Wrapper<T>(wrapper);
  }

  // Before Start(), on the thread that made the requests: dispatches this queue until the
  // compositor has answered everything sent so far. False when the connection has failed.
  bool Roundtrip();
  // Dispatches from a thread of its own from now on; false when it cannot be started.
  bool Start();
  // Ends the thread; no listener of this queue runs once it returns. Idempotent.
  void Stop();

 private:
  void dispatchUntilStopped();
  bool dispatchUntilFailedOrStopped();

  wl_display* display_;
  wl_event_queue* queue_;
  platform::UniqueFd stop_;  // an eventfd: readable once Stop() is called
  std::thread dispatcher_;
};

}  // namespace vell::toolkit::window::wayland
