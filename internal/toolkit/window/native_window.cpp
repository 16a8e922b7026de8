// The native window: which surface it paints into, and its size at the display's scale.
#include "internal/toolkit/window/native_window.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "internal/toolkit/platform/gpu_device.hpp"
#include "internal/toolkit/window/sdl_platform.hpp"

namespace vell::toolkit::window {
namespace {

// Window size in pixels: Dp × pixels per Dp in double precision, halves away from zero.
int toWindowPx(float dp, float pxPerDp) {
  if (pxPerDp == 0) {
    pxPerDp = 1;
  }
  const long long px = std::llround(static_cast<double>(dp) * static_cast<double>(pxPerDp));
  return static_cast<int>(std::clamp<long long>(px, 1, 16384));
}

// How SDL's video driver shows a window painted on the CPU without any GL: its window
// framebuffer (XShm) on X11, wl_shm buffers on Wayland; elsewhere SDL's framebuffer may need
// GL itself.
enum class CpuPresentation { None, Framebuffer, WaylandShm };

CpuPresentation cpuPresentation() {
  const std::string_view driver = SDL_GetCurrentVideoDriver();
  if (driver == "wayland") return CpuPresentation::WaylandShm;
  return CpuPresentation::None;
}

Result<SurfaceWindow> openCpuWindow(const WindowRequest& request, CpuPresentation presentation) {
  (void)presentation;
  return OpenWaylandShmWindow(request);
}

// Automatic painting: the CPU painter where there is no GPU, and where the GPU's GL turns out
// to be a software rasteriser (a virtual machine's display device); GL everywhere else.
Result<SurfaceWindow> openSurfaceWindow(const WindowRequest& request, Painting painting) {
  const bool automatic = painting == Painting::Automatic;
  const CpuPresentation cpu = cpuPresentation();
  const bool cpuWithoutGl = cpu != CpuPresentation::None;
  if (painting == Painting::Cpu || (automatic && cpuWithoutGl && !platform::HasGpuDevice())) {
    return openCpuWindow(request, cpu);
  }
  bool softwareRenderer = false;
  Result<SurfaceWindow> gl = OpenGlWindow(request, softwareRenderer);
  if (gl && softwareRenderer && automatic && cpuWithoutGl) {
    { SurfaceWindow unused = std::move(gl).Value(); }  // gone before its successor is made
    return openCpuWindow(request, cpu);
  }
  return gl;
}

}  // namespace

Result<std::unique_ptr<NativeWindow>> NativeWindow::Open(const Title& title, const Size& size,
                                                         Painting painting,
                                                         const identity::IconImages* icon) {
  Result<SurfaceWindow> window = openSurfaceWindow(
      WindowRequest{title.Text.c_str(), toWindowPx(size.WidthDp, 1), toWindowPx(size.HeightDp, 1)},
      painting);
  if (!window) {
    return Error{window.ErrorText()};
  }
  std::unique_ptr<NativeWindow> native(new NativeWindow(std::move(window).Value()));
  if (icon != nullptr) {
    identity::ApplyIcon(native->Sdl(), *icon);  // before it is mapped, as ICCCM asks
  }
  native->UpdatePxPerDp();
  native->Resize(size);
  // Centred for the size it ends up with, not the one it was made with.
  SDL_SetWindowPosition(native->Sdl(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  SDL_ShowWindow(native->Sdl());
  return native;
}

void NativeWindow::UpdatePxPerDp() {
  int windowW = 0, windowH = 0;
  SDL_GetWindowSize(Sdl(), &windowW, &windowH);
  const frame::Point drawable = DrawableSize();
  platformScales_ = windowW > 0 && drawable.X > windowW;
  if (platformScales_) {
    pxPerDp_ = static_cast<float>(drawable.X) / static_cast<float>(windowW);
  } else {
    pxPerDp_ = desktopScale_ > 0 ? desktopScale_ : 1;
  }
}

void NativeWindow::SetTitle(const Title& title) { SDL_SetWindowTitle(Sdl(), title.Text.c_str()); }

void NativeWindow::Resize(const Size& size) {
  const float factor = platformScales_ ? 1 : pxPerDp_;
  int widthPx = toWindowPx(size.WidthDp, factor), heightPx = toWindowPx(size.HeightDp, factor);
  SDL_Rect usable{};
  const int display = SDL_GetWindowDisplayIndex(Sdl());
  if (display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0 && usable.w > 0 &&
      usable.h > 0) {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(Sdl(), &top, &left, &bottom, &right) != 0) {
      top = left = bottom = right = 0;  // not known before a window manager has framed it
    }
    widthPx = std::clamp(usable.w - left - right, 1, widthPx);
    heightPx = std::clamp(usable.h - top - bottom, 1, heightPx);
  }
  SDL_SetWindowSize(Sdl(), widthPx, heightPx);
}

}  // namespace vell::toolkit::window
