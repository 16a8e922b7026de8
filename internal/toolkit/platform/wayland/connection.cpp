// The compositor's connection and its globals, bound in one round trip (and one more for what
// the outputs and the seat say of themselves).
#include "internal/toolkit/platform/wayland/connection.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "internal/toolkit/platform/wayland/wire_error.hpp"

namespace vell::toolkit::platform::wayland {
namespace {

// A lost compositor is reported once, as the backend's error; libwayland's own lines would
// come on top of it.
void dropLogLine(const char*, va_list) {}

// Binds at the lower of the two versions, since asking for more than the compositor offers is a
// protocol error, and taking more than wanted could bring events the listeners here do not expect.
// With 4 wanted, an offer of 6 binds 4 and an offer of 3 binds 3.
template <class T>
T* bind(wl_registry* registry, std::uint32_t name, const wl_interface& interface,
        std::uint32_t offered, std::uint32_t wanted) {
  return static_cast<T*>(wl_registry_bind(registry, name, &interface, std::min(offered, wanted)));
}

// A keyboard has the version of the seat it came from. The release request, which tells the
// compositor, exists from version 3; on an older seat only the client's proxy can be destroyed.
void releaseKeyboard(wl_keyboard* keyboard) {
  if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
    wl_keyboard_release(keyboard);
  } else {
    wl_keyboard_destroy(keyboard);
  }
}

void releasePointer(wl_pointer* pointer) {
  if (wl_pointer_get_version(pointer) >= WL_POINTER_RELEASE_SINCE_VERSION) {
    wl_pointer_release(pointer);
  } else {
    wl_pointer_destroy(pointer);
  }
}

}  // namespace

Result<std::unique_ptr<Connection>> Connection::Open() {
  wl_log_set_handler_client(dropLogLine);
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    return Error{"no display: " + CompositorName() + " cannot be reached (" + std::strerror(errno) +
                 ")"};
  }
  // From here the connection owns the display, so each early return below also disconnects it.
  std::unique_ptr<Connection> connection(new Connection(display));
  // The first non-empty value wins: an empty XDG_ACTIVATION_TOKEN still lets DESKTOP_STARTUP_ID
  // through. Both variables are unset either way, even when the second one's value goes unused.
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* token = std::getenv(name);
    if (token != nullptr && connection->activationToken_.empty())
      connection->activationToken_ = token;
    unsetenv(name);
  }
  connection->registry_.reset(wl_display_get_registry(display));
  // Static because libwayland keeps the pointer to a listener table rather than copying it. The
  // Connection passed as data lives on the heap, so its address stays good when the unique_ptr is
  // returned.
  static constexpr wl_registry_listener listener = {global, globalRemoved};
  wl_registry_add_listener(connection->registry_.get(), &listener, connection.get());
  // The globals, then what the outputs and the seat tell of themselves once bound.
  if (!connection->Roundtrip() || !connection->Roundtrip()) {
    return Error{connection->Failure()};
  }
  // Names just the first global lacking, in this order. The optional ones are not checked: their
  // accessors return null where the compositor offers none.
  const char* missing = !connection->compositor_       ? "wl_compositor"
                        : !connection->subcompositor_  ? "wl_subcompositor"
                        : !connection->shm_            ? "wl_shm"
                        : !connection->wmBase_         ? "xdg_wm_base"
                        : !connection->seat_           ? "wl_seat"
                        : connection->outputs_.empty() ? "wl_output"
                                                       : nullptr;
  if (missing != nullptr) {
    return Error{CompositorName() + " offers no " + missing};
  }
  return connection;
}

Connection::~Connection() {
  // The devices are raw pointers, so they are released by hand, and the seat listener is not told.
  if (keyboard_ != nullptr) releaseKeyboard(keyboard_);
  if (pointer_ != nullptr) releasePointer(pointer_);
  // Every proxy goes before the display that holds them.
  activation_.reset();
  fractionalScale_.reset();
  viewporter_.reset();
  decorations_.reset();
  outputs_.clear();
  seat_.reset();
  wmBase_.reset();
  shm_.reset();
  subcompositor_.reset();
  compositor_.reset();
  registry_.reset();
  wl_display_disconnect(display_);
}

// Runs during a dispatch, once for each global announced, at start or later. Apart from outputs,
// the first global of an interface is kept and further ones are ignored. Listeners are added right
// after binding, before the events that answer the bind can be dispatched.
void Connection::global(void* data, wl_registry* registry, std::uint32_t name,
                        const char* interface, std::uint32_t version) {
  auto* self = static_cast<Connection*>(data);
  const auto is = [interface](const wl_interface& wanted) {
    return std::strcmp(interface, wanted.name) == 0;
  };
  if (is(wl_compositor_interface) && !self->compositor_) {
    // 4: damage in buffer pixels.
    self->compositor_.reset(
        bind<wl_compositor>(registry, name, wl_compositor_interface, version, 4));
  } else if (is(wl_subcompositor_interface) && !self->subcompositor_) {
    self->subcompositor_.reset(
        bind<wl_subcompositor>(registry, name, wl_subcompositor_interface, version, 1));
  } else if (is(wl_shm_interface) && !self->shm_) {
    self->shm_.reset(bind<wl_shm>(registry, name, wl_shm_interface, version, 1));
  } else if (is(xdg_wm_base_interface) && !self->wmBase_) {
    // 4: configure_bounds, the room a new window has.
    self->wmBase_.reset(bind<xdg_wm_base>(registry, name, xdg_wm_base_interface, version, 4));
    static constexpr xdg_wm_base_listener listener = {ping};
    xdg_wm_base_add_listener(self->wmBase_.get(), &listener, self);
  } else if (is(wl_seat_interface) && !self->seat_) {
    // 5: the pointer's frame event.
    self->seat_.reset(bind<wl_seat>(registry, name, wl_seat_interface, version, 5));
    self->seatName_ = name;
    static constexpr wl_seat_listener listener = {capabilities, seatName};
    wl_seat_add_listener(self->seat_.get(), &listener, self);
  } else if (is(wl_output_interface)) {
    auto output = std::make_unique<Output>();
    output->Owner = self;
    output->Name = name;
    // 2: the scale.
    output->Proxy.reset(bind<wl_output>(registry, name, wl_output_interface, version, 2));
    // The slots follow the protocol's event order: geometry, mode, done, scale, name, description.
    // Events of no interest get empty handlers, because libwayland aborts on an event whose slot
    // is null.
    static constexpr wl_output_listener listener = {
        [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
           const char*, const char*, std::int32_t) {},
        [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
        outputDone,
        outputScale,
        [](void*, wl_output*, const char*) {},
        [](void*, wl_output*, const char*) {}};
    // The listener's data is the Output itself, which stays at its heap address when outputs_
    // grows and moves its unique_ptrs.
    wl_output_add_listener(output->Proxy.get(), &listener, output.get());
    self->outputs_.push_back(std::move(output));
  } else if (is(zxdg_decoration_manager_v1_interface) && !self->decorations_) {
    self->decorations_.reset(bind<zxdg_decoration_manager_v1>(
        registry, name, zxdg_decoration_manager_v1_interface, version, 1));
  } else if (is(wp_viewporter_interface) && !self->viewporter_) {
    self->viewporter_.reset(
        bind<wp_viewporter>(registry, name, wp_viewporter_interface, version, 1));
  } else if (is(wp_fractional_scale_manager_v1_interface) && !self->fractionalScale_) {
    self->fractionalScale_.reset(bind<wp_fractional_scale_manager_v1>(
        registry, name, wp_fractional_scale_manager_v1_interface, version, 1));
  } else if (is(xdg_activation_v1_interface) && !self->activation_) {
    self->activation_.reset(
        bind<xdg_activation_v1>(registry, name, xdg_activation_v1_interface, version, 1));
  }
}

// Only outputs come and go while a desktop runs; the window forgets one that leaves.
void Connection::globalRemoved(void* data, wl_registry*, std::uint32_t name) {
  auto* self = static_cast<Connection*>(data);
  const std::size_t removed = std::erase_if(
      self->outputs_, [name](const std::unique_ptr<Output>& o) { return o->Name == name; });
  // Called after the erase, so the callback no longer finds the output in Outputs() or through
  // FindOutput. Removal of any other global matches nothing here and calls nothing.
  if (removed > 0 && self->outputsChanged_) self->outputsChanged_();
}

void Connection::ping(void*, xdg_wm_base* base, std::uint32_t serial) {
  // The pong must carry the ping's serial. It goes out only while events are dispatched, so a main
  // thread that stops dispatching can be taken for hung by the compositor.
  xdg_wm_base_pong(base, serial);
}

void Connection::capabilities(void* data, wl_seat*, std::uint32_t caps) {
  auto* self = static_cast<Connection*>(data);
  // Each event carries the full set of capabilities, not a change to it. It is kept because
  // updateDevices also runs when the listener changes, with no new event from the seat.
  self->seatCaps_ = caps;
  self->updateDevices();
}

// Brings the devices held in line with those wanted: a device is wanted while a listener is set
// and the seat has its capability bit. Running it again with nothing changed does nothing. If the
// keyboard bit goes while a listener is set, the listener is told null and the keyboard is then
// released; the pointer stays.
void Connection::updateDevices() {
  const bool keyboard = seatListener_ != nullptr && (seatCaps_ & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (keyboard && keyboard_ == nullptr) {
    keyboard_ = wl_seat_get_keyboard(seat_.get());
    seatListener_->KeyboardChanged(keyboard_);
  } else if (!keyboard && keyboard_ != nullptr) {
    // Told before the release, so the listener can drop its pointer while the proxy still exists.
    // The listener is null here when SetSeatListener is taking the devices away.
    if (seatListener_ != nullptr) seatListener_->KeyboardChanged(nullptr);
    releaseKeyboard(std::exchange(keyboard_, nullptr));
  }
  const bool pointer = seatListener_ != nullptr && (seatCaps_ & WL_SEAT_CAPABILITY_POINTER) != 0;
  if (pointer && pointer_ == nullptr) {
    pointer_ = wl_seat_get_pointer(seat_.get());
    seatListener_->PointerChanged(pointer_);
  } else if (!pointer && pointer_ != nullptr) {
    if (seatListener_ != nullptr) seatListener_->PointerChanged(nullptr);
    releasePointer(std::exchange(pointer_, nullptr));
  }
}

void Connection::seatName(void*, wl_seat*, const char*) {}

void Connection::outputScale(void* data, wl_output*, std::int32_t factor) {
  // Kept at 1 or more, so a factor of 0 or less cannot give a useless scale.
  static_cast<Output*>(data)->Scale = std::max(1, factor);
}

// The compositor sends this after a batch of output properties, so the callback runs once per
// batch and sees the new Scale. Outputs bound at version 1 send neither scale nor done: they stay
// at 1.
void Connection::outputDone(void* data, wl_output*) {
  const Connection* owner = static_cast<Output*>(data)->Owner;
  if (owner->outputsChanged_) owner->outputsChanged_();
}

const Output* Connection::FindOutput(const wl_output* proxy) const {
  for (const std::unique_ptr<Output>& output : outputs_) {
    if (output->Proxy.get() == proxy) return output.get();
  }
  return nullptr;
}

// Going from one listener to another releases the old devices and then makes new ones, so the new
// listener gets proxies of its own. The old listener is not told, as it may be on its way out.
// Setting the same listener again keeps the devices and calls nothing.
void Connection::SetSeatListener(SeatListener* listener) {
  if (listener != seatListener_ && seatListener_ != nullptr) {
    seatListener_ = nullptr;  // the devices the last listener had go with it
    updateDevices();
  }
  seatListener_ = listener;
  updateDevices();
}

std::string Connection::Failure() const {
  std::string err = ConnectionError(display_, seenError_);
  // When ConnectionError has no text, the failure is put down to a compositor that does not
  // answer, which gives Open a message for a failed round trip.
  return err.empty() ? "display connection lost: " + CompositorName() + " does not answer" : err;
}

void Connection::NoteWaitingError() {
  // The first error found is kept and the socket is not looked at again; Failure passes the text
  // on to ConnectionError.
  if (seenError_.empty()) seenError_ = WaitingErrorEvent(wl_display_get_fd(display_));
}

// The result is the number of events dispatched, so 0 is a success and only a negative value a
// failure. Listeners run inside this call.
bool Connection::Roundtrip() { return wl_display_roundtrip(display_) >= 0; }

}  // namespace vell::toolkit::platform::wayland
