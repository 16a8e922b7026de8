// The framebuffer surface: SDL's window framebuffer (on X11 an XShm image the X server
// copies from, with no GL anywhere), painted by the CPU painter and presented with
// SDL_UpdateWindowSurface. Used where the machine has no GPU, or its GL is a software
// rasteriser, or a program asks for the CPU.
#include <SDL.h>

#include <string>
#include <vector>

#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/raster/raster.hpp"
#include "internal/toolkit/window/surface.hpp"

namespace vell::toolkit::window {
namespace {

class FramebufferSurface final : public Surface {
 public:
  explicit FramebufferSurface(SDL_Window* window) : window_(window) {}

  frame::Point SizePx() const override {
    int widthPx = 0, heightPx = 0;
    SDL_GetWindowSizeInPixels(window_, &widthPx, &heightPx);
    return {widthPx, heightPx};
  }

  // SDL makes the framebuffer again after a resize; asking for it is cheap otherwise.
  std::string Paint(const ops::OpList& list) override {
    SDL_Surface* pixels = SDL_GetWindowSurface(window_);
    if (pixels == nullptr) return SdlError("getting the window's pixels");
    if (SDL_MUSTLOCK(pixels) && SDL_LockSurface(pixels) != 0) {
      return SdlError("getting the window's pixels");
    }
    const Uint32 format = pixels->format->format;
    if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
      painter_.Paint(list, raster::Target{pixels->pixels, pixels->w, pixels->h, pixels->pitch,
                                          format == SDL_PIXELFORMAT_RGB888
                                              ? raster::Format::Xrgb8888
                                              : raster::Format::Argb8888});
    } else {
      // A display of another depth: painted in 32 bits, then converted by SDL.
      const int strideBytes = pixels->w * 4;
      converted_.resize(static_cast<std::size_t>(strideBytes) * pixels->h);
      painter_.Paint(list, raster::Target{converted_.data(), pixels->w, pixels->h, strideBytes,
                                          raster::Format::Xrgb8888});
      SDL_ConvertPixels(pixels->w, pixels->h, SDL_PIXELFORMAT_RGB888, converted_.data(),
                        strideBytes, format, pixels->pixels, pixels->pitch);
    }
    if (SDL_MUSTLOCK(pixels)) SDL_UnlockSurface(pixels);
    return "";
  }

  void Present() override {
    SDL_UpdateWindowSurface(window_);
    marks::Mark("frame presented");
  }

 private:
  SDL_Window* window_;
  raster::Painter painter_;
  std::vector<std::uint8_t> converted_;
};

}  // namespace

Result<SurfaceWindow> OpenFramebufferWindow(const WindowRequest& request) {
  // Otherwise SDL presents the framebuffer through a GL texture, loading the GL driver.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
  SdlWindow window(SDL_CreateWindow(request.Title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    request.WidthPx, request.HeightPx, flags));
  if (!window) return Error{SdlError("creating the window")};
  marks::Mark("window created");
  auto surface = std::make_unique<FramebufferSurface>(window.get());
  marks::Mark("surface ready");
  return SurfaceWindow{std::move(window), std::move(surface)};
}

}  // namespace vell::toolkit::window
