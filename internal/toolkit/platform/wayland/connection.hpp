// The connection to a Wayland compositor and the globals the backend binds: the required ones
// (wl_compositor, wl_subcompositor, wl_shm, xdg_wm_base, wl_seat, wl_output) and those used
// where offered (xdg-decoration, viewporter, fractional scale, xdg-activation). xdg_wm_base's
// pings are answered here. Internal to the Wayland backend; main thread only.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fractional-scale-v1-client-protocol.h"
#include "internal/toolkit/platform/wayland/owned.hpp"
#include "internal/toolkit/result/result.hpp"
#include "viewporter-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace vell::toolkit::platform::wayland {

// One wl_output and the scale it asks clients to draw at.
class Connection;
struct Output {
  Connection* Owner = nullptr;
  std::uint32_t Name = 0;  // the registry's
  Owned<wl_output> Proxy;
  int Scale = 1;
};

// Where the seat's input goes: set by the window (keys.cpp and decorations.cpp listen).
class SeatListener {
 public:
  virtual ~SeatListener() = default;
  // The seat now has (or no longer has) a keyboard or a pointer.
  virtual void KeyboardChanged(wl_keyboard* keyboard) = 0;
  virtual void PointerChanged(wl_pointer* pointer) = 0;
};

class Connection {
 public:
  // Connects as libwayland does (WAYLAND_SOCKET, else WAYLAND_DISPLAY, else wayland-0) and
  // binds the globals; an error naming the compositor, or the global it lacks.
  static Result<std::unique_ptr<Connection>> Open();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  wl_display* Display() const { return display_; }
  wl_compositor* Compositor() const { return compositor_.get(); }
  wl_subcompositor* Subcompositor() const { return subcompositor_.get(); }
  wl_shm* Shm() const { return shm_.get(); }
  xdg_wm_base* WmBase() const { return wmBase_.get(); }
  wl_seat* Seat() const { return seat_.get(); }
  zxdg_decoration_manager_v1* DecorationManager() const { return decorations_.get(); }
  wp_viewporter* Viewporter() const { return viewporter_.get(); }
  wp_fractional_scale_manager_v1* FractionalScale() const { return fractionalScale_.get(); }
  xdg_activation_v1* Activation() const { return activation_.get(); }
  const std::vector<std::unique_ptr<Output>>& Outputs() const { return outputs_; }
  // The output behind `proxy`; null for one that is gone (or not ours).
  const Output* FindOutput(const wl_output* proxy) const;

  // The seat's keyboard and pointer, for the window's listener from now on (told at once of
  // those there are); null to stop, which lets them go: a device is had only while a window
  // listens to it, so no event comes for a listener that is gone.
  void SetSeatListener(SeatListener* listener);
  // Called when an output comes, goes or changes its scale; empty to stop.
  void OnOutputsChanged(std::function<void()> changed) { outputsChanged_ = std::move(changed); }
  wl_keyboard* Keyboard() const { return keyboard_; }
  wl_pointer* Pointer() const { return pointer_; }

  // The launcher's start-up token (XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID), taken from
  // the environment at connection so that no child inherits it; empty once used.
  std::string TakeActivationToken() { return std::exchange(activationToken_, {}); }

  // A timer descriptor the backend's wait watches beside the connection (the keyboard's
  // repeat), and what to do when it is readable; -1 for none.
  void WatchTimer(int fd, std::function<void()> due) {
    timerFd_ = fd;
    timerDue_ = std::move(due);
  }
  int TimerFd() const { return timerFd_; }
  void TimerDue() {
    if (timerDue_) timerDue_();
  }

  // Why the connection failed (see wire_error.hpp); empty while it works.
  std::string Failure() const;
  // Notes the compositor's error event while it still waits unread on the socket.
  void NoteWaitingError();
  // Sends what is queued and waits until the compositor has answered; false on failure.
  bool Roundtrip();

 private:
  explicit Connection(wl_display* display) : display_(display) {}
  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version);
  static void globalRemoved(void* data, wl_registry* registry, std::uint32_t name);
  static void ping(void* data, xdg_wm_base* base, std::uint32_t serial);
  static void capabilities(void* data, wl_seat* seat, std::uint32_t caps);
  void updateDevices();
  static void seatName(void* data, wl_seat* seat, const char* name);
  static void outputScale(void* data, wl_output* output, std::int32_t factor);
  static void outputDone(void* data, wl_output* output);

  wl_display* display_;
  Owned<wl_registry> registry_;
  Owned<wl_compositor> compositor_;
  Owned<wl_subcompositor> subcompositor_;
  Owned<wl_shm> shm_;
  Owned<xdg_wm_base> wmBase_;
  Owned<wl_seat> seat_;
  std::uint32_t seatName_ = 0;
  std::uint32_t seatCaps_ = 0;
  Owned<zxdg_decoration_manager_v1> decorations_;
  Owned<wp_viewporter> viewporter_;
  Owned<wp_fractional_scale_manager_v1> fractionalScale_;
  Owned<xdg_activation_v1> activation_;
  std::vector<std::unique_ptr<Output>> outputs_;
  wl_keyboard* keyboard_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  SeatListener* seatListener_ = nullptr;
  std::function<void()> outputsChanged_;
  std::string seenError_;
  std::string activationToken_;
  int timerFd_ = -1;
  std::function<void()> timerDue_;
};

}  // namespace vell::toolkit::platform::wayland
