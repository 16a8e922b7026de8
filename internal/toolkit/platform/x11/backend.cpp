// The X11 backend: the connection's events for the one window, translated, with the desktop's
// scale and keyboard followed; a wake-up from other threads through an eventfd.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/randr.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>

#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/platform/fault_guard.hpp"
#include "internal/toolkit/platform/hang_up_watch.hpp"
#include "internal/toolkit/platform/signals.hpp"
#include "internal/toolkit/platform/unique_fd.hpp"
#include "internal/toolkit/platform/x11/keys.hpp"
#include "internal/toolkit/platform/x11/scale.hpp"
#include "internal/toolkit/platform/x11/window.hpp"
#include "internal/toolkit/platform/x11/x11_backend.hpp"

namespace vell::toolkit::platform::x11 {
namespace {

using RawEvent = Reply<xcb_generic_event_t>;

// The connection's descriptor, for the fault guard's signal handler.
std::atomic<int> connectionFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

bool connectionEnded(int waitMs) {
  pollfd hangUp{connectionFd.load(), POLLRDHUP, 0};
  return hangUp.fd >= 0 && poll(&hangUp, 1, waitMs) > 0;
}

// A Window that tells the backend when it goes.
class OwnedWindow;

class X11Backend final : public Backend {
 public:
  X11Backend(std::unique_ptr<Connection> connection, UniqueFd wake, std::string startupId)
      : connection_(std::move(connection)),
        keyboard_(*connection_),
        scale_(*connection_),
        wake_(std::move(wake)),
        startupId_(std::move(startupId)),
        lostText_(connection_->LostText()) {
    if (connection_->Extension().RandR) {
      xcb_randr_select_input(connection_->Get(), connection_->Root(),
                             XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
    }
    xcb_flush(connection_->Get());
  }

  std::string Name() const override { return connection_->Name(); }

  Result<std::unique_ptr<NativeWindow>> OpenWindow(const WindowRequest& request) override {
    Result<std::unique_ptr<Window>> window = Window::Open(
        *connection_, request, scale_.PxPerDp(), std::exchange(startupId_, {}),
        [this](std::function<bool(const xcb_generic_event_t*)> isIt) { return await(isIt); });
    if (!window) return Error{window.ErrorText()};
    window_ = window.Value().get();
    window_->OnClose([this] { window_ = nullptr; });
    return std::unique_ptr<NativeWindow>(std::move(window).Value());
  }

  Event WaitEvent() override { return next(true); }
  Event PollEvent() override { return next(false); }

  void Wake() override {
    const std::uint64_t one = 1;
    // Only a full counter fails, and then a wake-up is pending anyway.
    [[maybe_unused]] const ssize_t written = write(wake_.Get(), &one, sizeof one);
  }

 private:
  Event next(bool block) {
    for (;;) {
      if (!ready_.empty()) {
        Event event = std::move(ready_.front());
        ready_.pop_front();
        return event;
      }
      if (RawEvent raw = take(); raw) {
        translate(raw.get());
        // What has already arrived behind it, so that configures coalesce.
        while (RawEvent queued = takeQueued()) translate(queued.get());
        continue;
      }
      if (xcb_connection_has_error(connection_->Get()) != 0) return lost();
      // A wake-up still to be read is seen by the next wait, at once.
      if (!block) return std::monostate{};
      xcb_flush(connection_->Get());
      pollfd fds[] = {{xcb_get_file_descriptor(connection_->Get()), POLLIN, 0},
                      {wake_.Get(), POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return Lost{"waiting for window events failed"};
      if ((fds[1].revents & POLLIN) != 0 && woken()) {
        return QuitSignalled() ? Event{CloseRequested{}} : Event{Woken{}};
      }
    }
  }

  // The loss as an event, from the text made for it in advance: a thread parked holding the
  // allocator's lock must not keep it from the window task.
  Event lost() {
    if (xcb_connection_has_error(connection_->Get()) == XCB_CONN_ERROR && !lostText_.empty()) {
      return Lost{std::move(lostText_)};
    }
    return Lost{connection_->Failure()};
  }

  // Takes the wake-ups rung so far; false when another read took them first.
  bool woken() {
    std::uint64_t count = 0;
    return read(wake_.Get(), &count, sizeof count) == sizeof count;
  }

  RawEvent take() {
    if (!stash_.empty()) {
      RawEvent event = std::move(stash_.front());
      stash_.pop_front();
      return event;
    }
    return RawEvent(xcb_poll_for_event(connection_->Get()));
  }
  RawEvent takeQueued() {
    if (!stash_.empty()) return take();
    return RawEvent(xcb_poll_for_queued_event(connection_->Get()));
  }

  // Waits for the event `isIt` names, setting the others aside for later.
  bool await(const std::function<bool(const xcb_generic_event_t*)>& isIt) {
    xcb_connection_t* c = connection_->Get();
    xcb_flush(c);
    for (;;) {
      RawEvent event(xcb_wait_for_event(c));
      if (!event) return false;
      if (isIt(event.get())) return true;
      stash_.push_back(std::move(event));
    }
  }

  void push(Event event) {
    // The latest size is what counts: one Configured for a run of them.
    if (std::holds_alternative<Configured>(event) || std::holds_alternative<Exposed>(event)) {
      for (const Event& queued : ready_) {
        if (queued.index() == event.index()) return;
      }
    }
    ready_.push_back(std::move(event));
  }

  void translate(const xcb_generic_event_t* event) {
    const std::uint8_t type = event->response_type & 0x7f;
    if (window_ != nullptr && window_->Completed(event)) return;  // errors of its frames too
    if (type == 0) return;  // an error: ours to handle where it matters, never printed
    if (keyboard_.Handle(event)) return;
    if (scale_.Handle(event) && window_ != nullptr && window_->Rescale(scale_.PxPerDp())) {
      push(Configured{});
    }
    if (connection_->Extension().RandR &&
        type == connection_->Extension().RandRFirstEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
      if (window_ != nullptr) window_->KeepOnScreen();
      return;
    }
    if (window_ == nullptr) return;
    const xcb_window_t ours = window_->Id();
    switch (type) {
      case XCB_CONFIGURE_NOTIFY: {
        const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (configure->window == connection_->Root() && !connection_->Extension().RandR) {
          window_->KeepOnScreen();
        }
        if (configure->window != ours) return;
        const frame::Point before = window_->ScreenPosition();
        if (window_->Configured(configure)) push(Configured{});
        if (window_->ScreenPosition() != before) push(Moved{window_->ScreenPosition()});
        return;
      }
      case XCB_REPARENT_NOTIFY: {
        const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (reparent->window == ours) window_->Reparented(reparent->parent != connection_->Root());
        return;
      }
      case XCB_EXPOSE:
        if (reinterpret_cast<const xcb_expose_event_t*>(event)->count == 0) push(Exposed{});
        return;
      case XCB_MAP_NOTIFY:
        if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == ours) {
          window_->Mapped(true);
          push(Exposed{});
        }
        return;
      case XCB_UNMAP_NOTIFY:
        if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == ours) {
          window_->Mapped(false);
        }
        return;
      case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == ours) {
          push(Lost{"window destroyed: another program destroyed it on " + connection_->Name()});
        }
        return;
      case XCB_FOCUS_IN:
      case XCB_FOCUS_OUT: {
        const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        // Grabs move the keyboard for a moment (a window manager's key binding); the pointer's
        // focus is no focus of the window.
        if (focus->mode == XCB_NOTIFY_MODE_GRAB || focus->mode == XCB_NOTIFY_MODE_UNGRAB ||
            focus->detail == XCB_NOTIFY_DETAIL_POINTER) {
          return;
        }
        if (type == XCB_FOCUS_IN) keyboard_.FocusIn();
        push(Focus{type == XCB_FOCUS_IN});
        return;
      }
      case XCB_KEY_PRESS:
      case XCB_KEY_RELEASE: {
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (std::optional<Key> translated = keyboard_.Translate(key, type == XCB_KEY_PRESS)) {
          push(std::move(*translated));
        }
        return;
      }
      case XCB_CLIENT_MESSAGE:
        clientMessage(reinterpret_cast<const xcb_client_message_event_t*>(event));
        return;
      default:
        return;
    }
  }

  void clientMessage(const xcb_client_message_event_t* message) {
    const Atoms& atom = connection_->Atom();
    if (message->window != window_->Id() || message->type != atom.WM_PROTOCOLS ||
        message->format != 32) {
      return;
    }
    const xcb_atom_t protocol = message->data.data32[0];
    if (protocol == atom.WM_DELETE_WINDOW) {
      push(CloseRequested{});
    } else if (protocol == atom._NET_WM_PING) {
      // Answered to the root: the window manager knows the program is alive.
      xcb_client_message_event_t reply = *message;
      reply.response_type = XCB_CLIENT_MESSAGE;
      reply.window = connection_->Root();
      xcb_send_event(connection_->Get(), 0, connection_->Root(),
                     XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                     reinterpret_cast<const char*>(&reply));
      xcb_flush(connection_->Get());
    } else if (protocol == atom._NET_WM_SYNC_REQUEST) {
      window_->SyncRequested(static_cast<std::uint64_t>(message->data.data32[3]) << 32 |
                             message->data.data32[2]);
    }
  }

  std::unique_ptr<Connection> connection_;
  Keyboard keyboard_;
  DesktopScale scale_;
  UniqueFd wake_;
  std::string startupId_;
  std::string lostText_;
  std::deque<RawEvent> stash_;  // set aside while waiting for a particular event
  std::deque<Event> ready_;
  Window* window_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<Backend>> Connect(LostHandler onLostElsewhere) {
  IgnoreBrokenPipes();
  Result<std::unique_ptr<Connection>> connection = Connection::Open();
  if (!connection) return Error{connection.ErrorText()};
  UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return Error{"starting the window's event loop: no eventfd"};
  // Taken from the environment, so that a program this one starts is not taken for it.
  std::string startupId;
  if (const char* id = std::getenv("DESKTOP_STARTUP_ID"); id != nullptr) {
    startupId = id;
    unsetenv("DESKTOP_STARTUP_ID");
  }
  CloseOnQuitSignals(wake.Get());
  connectionFd.store(xcb_get_file_descriptor(connection.Value()->Get()));
  ParkFaultsOnLostDisplay(connectionEnded);
  WatchForHangUp(xcb_get_file_descriptor(connection.Value()->Get()), onLostElsewhere,
                 connection.Value()->LostText());
  marks::Mark("display connected");
  return std::unique_ptr<Backend>(new X11Backend(std::move(connection).Value(), std::move(wake),
                                                 std::move(startupId)));
}

}  // namespace vell::toolkit::platform::x11
