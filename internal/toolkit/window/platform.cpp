// The lost display, on every backend: a watcher thread on a connection of our own, a guard
// against the crash of the GL driver on a dead connection, and the dispatch to the X11 and
// Wayland halves.
#include "internal/toolkit/window/platform.hpp"

#include <SDL.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/toolkit/window/platform_backends.hpp"

namespace vell::toolkit::window::platform {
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
  bool Watching = false;  // main thread only
};

#if defined(SDL_VIDEO_DRIVER_X11)
constexpr const char* kX11 = "x11";
constexpr Watch (*openX11)() = x11::Open;
#else
constexpr const char* kX11 = nullptr;
constexpr Watch (*openX11)() = nullptr;
#endif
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

// Async-signal-safe: whether the display is known gone, or our own connection to it ends
// within `waitMs` (the server's sockets close one after another as it dies, so ours can
// lag behind SDL's by a moment).
bool connectionEnded(int waitMs) {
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

// A library under SDL faults on the missing reply of a dead connection (the GL driver while
// SDL makes the window, SDL itself while it starts on Wayland). The watcher reports the
// loss; this thread must not take the process down before it does. Any other fault is a
// crash as it would have been.
constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGABRT};
// What each guarded signal did before (a sanitizer's report, or the default crash).
struct sigaction previousActions[std::size(kGuardedSignals)];

void onFault(int signal, siginfo_t* info, void*) {
  if (connectionEnded(250)) {
    for (;;) {
      pause();
    }
  }
  for (std::size_t i = 0; i < std::size(kGuardedSignals); ++i) {
    if (kGuardedSignals[i] == signal) {
      sigaction(signal, &previousActions[i], nullptr);
    }
  }
  // A fault of the processor comes again when this returns, now to the previous action;
  // a signal that was sent is sent again.
  if (info == nullptr || info->si_code <= 0) {
    raise(signal);
  }
}

// A write to a display that has gone would end the process by SIGPIPE before the library
// could tell; ignored, the write fails and the library's error path reports the loss.
void ignoreBrokenPipes() {
  struct sigaction current {};
  sigaction(SIGPIPE, nullptr, &current);
  if (current.sa_handler == SIG_DFL && (current.sa_flags & SA_SIGINFO) == 0) {
    signal(SIGPIPE, SIG_IGN);
  }
}

void guardFaults() {
  struct sigaction guard {};
  guard.sa_sigaction = onFault;
  guard.sa_flags = SA_SIGINFO;
  sigemptyset(&guard.sa_mask);
  for (std::size_t i = 0; i < std::size(kGuardedSignals); ++i) {
    sigaction(kGuardedSignals[i], &guard, &previousActions[i]);
  }
}

// False when the display cannot be reached.
bool connect(Watched& display) {
  const Watch watch = display.Open();
  display.What = watch.What;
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
          ReportLost("display connection lost: " + displays[i]->What + " went away");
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

void ReportLost(const std::string& err) {
  displayGone.store(true);
  static std::once_flag reported;
  std::call_once(reported, [&] {
    if (lostHandler != nullptr) {
      lostHandler(err);
    }
  });
}

[[noreturn]] void ParkForever() {
  std::mutex mu;
  std::condition_variable never;
  std::unique_lock lock(mu);
  never.wait(lock, [] { return false; });
  std::abort();  // unreachable
}

void GuardDisplayConnection(LostHandler handler) {
  lostHandler = handler;
  // A window needs a desktop: without one SDL would fall back to its offscreen backend and
  // run on, unseen. SDL_VIDEODRIVER in the environment still has the last word.
  std::string desktops;
  for (const Watched& display : watched) {
    if (display.Driver != nullptr) {
      desktops += (desktops.empty() ? "" : ",") + std::string(display.Driver);
    }
  }
  if (!desktops.empty()) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, desktops.c_str());
  }
#if defined(SDL_VIDEO_DRIVER_X11)
  x11::Guard();
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  wayland::Guard();
#endif
  guardFaults();
  ignoreBrokenPipes();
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

std::string DisplayNames() {
  std::string names;
#if defined(SDL_VIDEO_DRIVER_X11)
  names = x11::Name();
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  names += (names.empty() ? "" : ", ") + wayland::Name();
#endif
  return names;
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
      ReportLost("display connection lost: " + display.What + " went away");
      return true;
    }
  }
  return displayGone.load();
}

float DesktopScale(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  return x11::DesktopScale(window);
#else
  (void)window;
  return 0;
#endif
}

}  // namespace vell::toolkit::window::platform
