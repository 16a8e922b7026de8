// The lost display, watched: a connection of our own to each display SDL may drive, and one
// thread that reports the first of them to end, whatever the main thread is doing then.
#include <SDL.h>
#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/toolkit/window/sdl_backends.hpp"
#include "internal/toolkit/window/sdl_platform.hpp"

namespace vell::toolkit::window::sdl {
namespace {

LostHandler lostHandler = nullptr;
std::atomic<bool> displayGone{false};

// A display SDL may drive, watched through a connection of our own from before SDL's first
// call on: SDL picks its backend inside SDL_Init, and the display can go away in there.
struct Watched {
  const char* Driver;  // SDL's name for the backend; null where it is not built
  Watch (*Open)();
  bool BeforeSdlInit;  // watched from before SDL_Init on
  std::atomic<int> Fd{-1};
  // Whether its end is the end of ours; read from signal handlers.
  std::atomic<bool> Armed{false};
  std::string What{};     // set before Armed
  std::string Lost{};     // its error text, made in advance: reporting it allocates nothing
  bool Watching = false;  // main thread only
};

// X11 is the toolkit's own backend now: SDL drives Wayland alone.
constexpr const char* kX11 = nullptr;
constexpr Watch (*openX11)() = nullptr;
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
constexpr const char* kWayland = "wayland";
constexpr Watch (*openWayland)() = wayland::Open;
#else
constexpr const char* kWayland = nullptr;
constexpr Watch (*openWayland)() = nullptr;
#endif

// X11 needs no watch inside SDL_Init, where Xlib's handler reports a loss; its connection
// costs a round trip, which would push SDL_Init's fork (for D-Bus) further into the other
// tasks' start-up. SDL's Wayland start-up faults on a lost compositor instead.
Watched watched[] = {{kX11, openX11, false}, {kWayland, openWayland, true}};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "read from a signal handler");

// False when the display cannot be reached.
bool connect(Watched& display) {
  const Watch watch = display.Open();
  display.What = watch.What;
  display.Lost = "display connection lost: " + watch.What + " went away";
  if (watch.Fd < 0) {
    return false;
  }
  display.Fd.store(watch.Fd);
  display.Armed.store(true);
  return true;
}

// One thread for the connections opened and not yet watched: it reports the first armed one
// to end and lets a disarmed one go quietly. Anything the displays send stays unread. It is
// polling, holding no lock, before this returns: SDL_Init forks (for D-Bus), and a thread
// caught starting up could leave its allocator's lock held in the child.
void startWatcher() {
  std::vector<Watched*> displays;
  for (Watched& display : watched) {
    if (display.Fd.load() >= 0 && !display.Watching) {
      display.Watching = true;
      displays.push_back(&display);
    }
  }
  if (displays.empty()) {
    return;
  }
  std::latch polling(1);
  std::thread([displays, &polling] {
    std::vector<pollfd> hangUps;
    for (const Watched* display : displays) {
      hangUps.push_back({display->Fd.load(), POLLRDHUP, 0});
    }
    polling.count_down();  // gone once counted down: not touched again
    for (std::size_t left = hangUps.size(); left > 0;) {
      if (poll(hangUps.data(), hangUps.size(), -1) < 0) {
        continue;  // EINTR
      }
      for (std::size_t i = 0; i < hangUps.size(); ++i) {
        if (hangUps[i].fd < 0 || hangUps[i].revents == 0) {
          continue;
        }
        if (displays[i]->Armed.load()) {
          ReportLost(displays[i]->Lost);
          return;
        }
        hangUps[i].fd = -1;  // poll skips it from now on
        --left;
      }
    }
  }).detach();
  polling.wait();
}

}  // namespace

void SetLostHandler(LostHandler handler) { lostHandler = handler; }

void ReportLost(const std::string& err) {
  displayGone.store(true);
  static std::once_flag reported;
  std::call_once(reported, [&] {
    if (lostHandler != nullptr) {
      lostHandler(err);
    }
  });
}

bool ConnectionEnded(int waitMs) {
  if (displayGone.load()) {
    return true;
  }
  pollfd hangUps[std::size(watched)];
  nfds_t count = 0;
  for (const Watched& display : watched) {
    if (display.Armed.load()) {
      hangUps[count++] = {display.Fd.load(), POLLRDHUP, 0};
    }
  }
  return count > 0 && poll(hangUps, count, waitMs) > 0;
}

[[noreturn]] void ParkForever() {
  std::mutex mu;
  std::condition_variable never;
  std::unique_lock lock(mu);
  never.wait(lock, [] { return false; });
  std::abort();  // unreachable
}

void WatchBeforeSdlInit() {
  for (Watched& display : watched) {
    if (display.Driver != nullptr && display.BeforeSdlInit) {
      connect(display);
    }
  }
  startWatcher();
}

void WatchDisplay(const char* driver) {
  for (Watched& display : watched) {
    const bool chosen =
        display.Driver != nullptr && driver != nullptr && std::strcmp(display.Driver, driver) == 0;
    if (!chosen) {
      display.Armed.store(false);  // its watcher stays asleep, or goes quietly
    } else if (!display.Armed.load()) {
      if (!connect(display)) {
        ReportLost("display connection lost: " + display.What + " cannot be reached");
      }
      startWatcher();
    }
  }
}

bool DisplayLost(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  const std::string err = wayland::ConnectionError(window);
  if (!err.empty()) {
    ReportLost(err);
    return true;
  }
#endif
  (void)window;
  for (const Watched& display : watched) {
    pollfd hangUp{display.Fd.load(), POLLRDHUP, 0};
    if (display.Armed.load() && poll(&hangUp, 1, 0) > 0) {
      ReportLost(display.Lost);
      return true;
    }
  }
  return displayGone.load();
}

}  // namespace vell::toolkit::window::sdl
