// The application's identity on its windows: the application id SDL gives them as their
// class, and their icon, on X11 at every size it comes in.
#include "internal/toolkit/window/identity.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>


#include "internal/toolkit/window/window_state.hpp"

namespace vell::toolkit::window {
namespace identity {
namespace {

struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

}  // namespace

std::shared_ptr<const IconImages> Decode(const Icon& icon) {
  auto images = std::make_shared<IconImages>();
  for (const std::span<const std::byte> png : icon.Pngs) {
    Result<image::Image> decoded = image::DecodePng(png);
    if (decoded && decoded.Value().Width > 0 && decoded.Value().Height > 0) {
      images->push_back(std::move(decoded).Value());
    }
  }
  return images;
}

void ApplyIcon(SDL_Window* window, const IconImages& images) {
  if (images.empty()) {
    return;
  }
  const image::Image& largest = *std::max_element(
      images.begin(), images.end(),
      [](const auto& a, const auto& b) { return a.Width * a.Height < b.Width * b.Height; });
  // SDL copies the pixels into a surface of its own and only reads these.
  std::unique_ptr<SDL_Surface, SurfaceDeleter> surface(SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<std::uint8_t*>(largest.Pixels.data()), largest.Width, largest.Height, 32,
      largest.Stride, SDL_PIXELFORMAT_RGBA32));
  if (surface) {
    SDL_SetWindowIcon(window, surface.get());
  }
}

}  // namespace identity

namespace {
// Set once in main(), before any other thread runs; read only after.
std::string& appIdOfProcess() {
  static std::string* const id = new std::string;
  return *id;
}
}  // namespace

const std::string& identity::AppIdOfProcess() { return appIdOfProcess(); }

void SetAppId(const AppId& id) {
  appIdOfProcess() = id.Id;
  // SDL 2.26 takes its windows' class from the environment alone, once, as its backend starts:
  // SDL_VIDEO_X11_WMCLASS for both halves of X11's WM_CLASS, SDL_VIDEO_WAYLAND_WMCLASS (else
  // the X11 one) for the app_id; with neither, the executable's name. Replaced, not defaulted:
  // the identity is the program's own. setenv is safe only while no other thread runs.
  if (id.Id.empty()) {
    return;
  }
  setenv("SDL_VIDEO_X11_WMCLASS", id.Id.c_str(), 1);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", id.Id.c_str(), 1);
}

void Window::Option(const Icon& icon) {
  std::shared_ptr<const identity::IconImages> images = identity::Decode(icon);
  bool created;
  {
    std::lock_guard lock(impl_->mu);
    impl_->icon = std::move(images);
    impl_->iconChanged = true;
    created = impl_->created;
  }
  if (created) {
    Mailbox::Get().RingForOptions();
  }
}

}  // namespace vell::toolkit::window
