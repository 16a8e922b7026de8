// The backend: the connection, its one window, and the wait for events on the compositor's
// socket and a wake-up eventfd.
#include "internal/toolkit/platform/wayland/wayland_backend.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/platform/unique_fd.hpp"
#include "internal/toolkit/platform/wayland/connection.hpp"
#include "internal/toolkit/platform/wayland/toplevel.hpp"
#include "internal/toolkit/platform/wayland/wire_error.hpp"

#if defined(__SANITIZE_THREAD__)
// Two libraries below this backend synchronise their own threads in ways the thread sanitizer
// cannot see, uninstrumented as they are: HarfBuzz publishes what it makes lazily (its language
// list, its shaper tables) with atomics of its own, and the title bar is shaped on the main
// thread while the program's shaper works on another; llvmpipe hands work to its own threads.
// What the sanitizer reports from inside them is no race of ours.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libharfbuzz.so.0\n"
         "called_from_lib:swrast_dri.so\n";
}
#endif

namespace vell::toolkit::platform::wayland {
namespace {

class WaylandBackend final : public Backend {
 public:
  WaylandBackend(std::unique_ptr<Connection> connection, UniqueFd wake)
      : connection_(std::move(connection)), wake_(std::move(wake)) {}

  std::string Name() const override { return CompositorName(); }
  wl_display* Display() const { return connection_->Display(); }

  Result<std::unique_ptr<NativeWindow>> OpenWindow(const WindowRequest& request) override {
    if (!lostErr_.empty()) return Error{lostErr_};
    Result<std::unique_ptr<Toplevel>> window = Toplevel::Open(
        *connection_, [this](Event event) { events_.push_back(std::move(event)); }, request);
    if (!window) {
      // A connection that failed meanwhile is the error, whatever step met it.
      const std::string failed = wl_display_get_error(connection_->Display()) != 0
                                     ? connection_->Failure()
                                     : window.ErrorText();
      return Error{failed};
    }
    return std::unique_ptr<NativeWindow>(std::move(window).Value());
  }

  Event WaitEvent() override { return next(-1); }
  Event PollEvent() override { return next(0); }

  void Wake() override {
    const std::uint64_t one = 1;
    (void)!write(wake_.Get(), &one, sizeof one);
  }

 private:
  // A write that met the closed socket ends the connection before its read: the compositor's
  // last words may still wait there, unread.
  Event lost() {
    connection_->NoteWaitingError();
    if (lostErr_.empty()) lostErr_ = connection_->Failure();
    return Lost{lostErr_};
  }

  // Out of line: GCC 12 at -O3 takes the moved variant's other members, inlined into the
  // loop, for uninitialised.
  [[gnu::noinline]] Event takeFirst() {
    Event event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

  // libwayland's protocol for one reader: whatever is read already is dispatched first, then
  // the socket is read only once poll says it has something. Listeners queue the window's
  // events here. `timeoutMs` -1 blocks.
  Event next(int timeoutMs) {
    wl_display* display = connection_->Display();
    for (;;) {
      if (!events_.empty()) return takeFirst();
      if (!lostErr_.empty()) return Lost{lostErr_};
      if (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) return lost();
        continue;
      }
      // Requests wait in libwayland's buffer until flushed; a full socket is waited out. A
      // socket the compositor has closed fails the write (EPIPE) before anything says why:
      // the read below finds its last words, or the end.
      short wantDisplay = POLLIN | POLLRDHUP;
      if (wl_display_flush(display) < 0 && errno == EAGAIN) wantDisplay |= POLLOUT;
      // A negative descriptor (no key repeating) is skipped by poll.
      pollfd ready[3] = {{wl_display_get_fd(display), wantDisplay, 0},
                         {wake_.Get(), POLLIN, 0},
                         {connection_->TimerFd(), POLLIN, 0}};
      const int count = poll(ready, 3, timeoutMs);
      if (count <= 0) {
        wl_display_cancel_read(display);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return lost();
        return std::monostate{};
      }
      if ((ready[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        connection_->NoteWaitingError();  // the compositor's last words, before the end
      }
      if ((ready[0].revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        if (wl_display_read_events(display) < 0) return lost();
        if (wl_display_dispatch_pending(display) < 0) return lost();
      } else {
        wl_display_cancel_read(display);
      }
      if (ready[2].revents != 0) connection_->TimerDue();
      if (ready[1].revents != 0) {
        std::uint64_t count = 0;
        (void)!read(wake_.Get(), &count, sizeof count);
        events_.emplace_back(std::in_place_type<Woken>);
      }
    }
  }

  std::unique_ptr<Connection> connection_;
  UniqueFd wake_;
  std::deque<Event> events_;
  std::string lostErr_;
};

}  // namespace

Result<std::unique_ptr<Backend>> Connect(LostHandler) {
  marks::Mark("wayland connect");
  Result<std::unique_ptr<Connection>> connection = Connection::Open();
  if (!connection) return Error{connection.ErrorText()};
  UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return Error{"waiting for the compositor: no eventfd"};
  return std::unique_ptr<Backend>(
      std::make_unique<WaylandBackend>(std::move(connection).Value(), std::move(wake)));
}

wl_display* NativeDisplay(Backend& backend) {
  auto* wayland = dynamic_cast<WaylandBackend*>(&backend);
  return wayland != nullptr ? wayland->Display() : nullptr;
}

wl_surface* NativeSurface(NativeWindow& window) {
  auto* toplevel = dynamic_cast<Toplevel*>(&window);
  return toplevel != nullptr ? toplevel->Surface() : nullptr;
}

}  // namespace vell::toolkit::platform::wayland
