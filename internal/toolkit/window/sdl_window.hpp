// The SDL window handle and the small helpers every surface kind shares. Internal to the
// window module.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

namespace vell::toolkit::window {

struct SdlWindowDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
using SdlWindow = std::unique_ptr<SDL_Window, SdlWindowDeleter>;

inline std::string SdlError(const char* doing) {
  return std::string(doing) + ": " + SDL_GetError();
}

}  // namespace vell::toolkit::window
