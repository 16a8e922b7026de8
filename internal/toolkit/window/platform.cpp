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
#include <mutex>
#include <string>
#include <thread>

#include "internal/toolkit/window/platform_backends.hpp"

namespace vell::toolkit::window::platform {
namespace {

LostHandler lostHandler = nullptr;
std::atomic<bool> displayGone{false};
// The watched connection; -1 until the watcher runs. Read from signal handlers.
std::atomic<int> watchedFd{-1};
// Set once, before watchedFd.
std::string watchedWhat;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "read from a signal handler");

// Async-signal-safe: whether the display is known gone, or our own connection to it ends
// within `waitMs` (the server's sockets close one after another as it dies, so ours can
// lag behind SDL's by a moment).
bool connectionEnded(int waitMs) {
  if (displayGone.load()) {
    return true;
  }
  const int fd = watchedFd.load();
  if (fd < 0) {
    return false;
  }
  pollfd hangUp{fd, POLLRDHUP, 0};
  return poll(&hangUp, 1, waitMs) > 0;
}

// The GL driver reads a missing reply from a dead connection and faults. The watcher
// reports the loss; this thread must not take the process down before it does. Any other
// fault is a crash as it would have been.
void onFault(int signal) {
  if (connectionEnded(250)) {
    for (;;) {
      pause();
    }
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

void guardFaults() {
  struct sigaction guard {};
  guard.sa_handler = onFault;
  sigemptyset(&guard.sa_mask);
  for (const int signal : {SIGSEGV, SIGBUS, SIGABRT}) {
    sigaction(signal, &guard, nullptr);
  }
}

[[maybe_unused]] void startWatcher(const Watch& watch) {
  if (watch.Fd < 0) {
    ReportLost("display connection lost: " + watch.What + " cannot be reached");
    return;
  }
  watchedWhat = watch.What;
  watchedFd.store(watch.Fd);
  std::thread([watch] {
    // Only the hang-up wakes it: anything the display sends stays unread.
    pollfd hangUp{watch.Fd, POLLRDHUP, 0};
    while (poll(&hangUp, 1, -1) < 0 && errno == EINTR) {
    }
    ReportLost("display connection lost: " + watch.What + " went away");
  }).detach();
}

[[maybe_unused]] bool isDriver(const char* driver, const char* name) {
  return driver != nullptr && std::strcmp(driver, name) == 0;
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
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
#if defined(SDL_VIDEO_DRIVER_X11)
  x11::Guard();
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  wayland::Guard();
#endif
  guardFaults();
}

void WatchDisplay(const char* driver) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (isDriver(driver, "x11")) {
    startWatcher(x11::Open());
  }
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  if (isDriver(driver, "wayland")) {
    startWatcher(wayland::Open());
  }
#endif
  (void)driver;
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
  if (connectionEnded(0)) {
    ReportLost("display connection lost: " + watchedWhat + " went away");
    return true;
  }
  return false;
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
