// The platform jobs put in place before SDL's first call, in the order they are needed.
#include "internal/toolkit/window/sdl_platform.hpp"

#include <SDL.h>

#include <cstring>

#include "internal/toolkit/platform/fault_guard.hpp"
#include "internal/toolkit/platform/signals.hpp"
#include "internal/toolkit/window/sdl_backends.hpp"

namespace vell::toolkit::window::sdl {

void GuardDisplayConnection(LostHandler handler) {
  SetLostHandler(handler);
  ChooseBackends();
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  wayland::Guard();
#endif
  platform::ParkFaultsOnLostDisplay(ConnectionEnded);
  platform::IgnoreBrokenPipes();
  WatchBeforeSdlInit();
}

void SdlStarted(const char* driver) {
  WatchDisplay(driver);
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  if (driver == nullptr || std::strcmp(driver, "wayland") != 0) {
    wayland::Unguard();
  }
#endif
}

}  // namespace vell::toolkit::window::sdl
