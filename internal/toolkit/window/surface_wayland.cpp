// The Wayland surface: the CPU painter's frames in wl_shm buffers attached to SDL's
// wl_surface, damaged and committed at the compositor's pace. Used on Wayland where the window
// is painted on the CPU: SDL 2 has no window framebuffer there (SDL_GetWindowSurface would
// present through a GL texture).
//
// What runs where: every request on the wl_surface is made on the main thread, as SDL makes
// its own there (it commits the surface itself when a configure comes). Our objects' events
// come to a queue of our own (wayland_queue.hpp), dispatched by a thread of its own: a
// buffer's release marks it free for reuse, and a frame callback tells the window (through
// PaceWith) that the compositor asks for the next frame.
#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_vulkan.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/window/surface.hpp"

#if defined(SDL_VIDEO_DRIVER_WAYLAND)

#include <wayland-client.h>

#include "internal/toolkit/raster/raster.hpp"
#include "internal/toolkit/window/sdl_platform.hpp"
#include "internal/toolkit/window/wayland_buffers.hpp"
#include "internal/toolkit/window/wayland_queue.hpp"

// SDL 2's Wayland backend makes every window that is not a Vulkan window a GL one: it loads
// the GL driver and puts an EGL surface on the wl_surface. A Vulkan window gets neither, and
// for one SDL only checks that a Vulkan loader lists the instance extensions for Wayland
// surfaces. The loader it is pointed to is this program (dlopen("") is the program itself),
// whose vkGetInstanceProcAddr, exported from the executable for SDL to find (see
// CMakeLists.txt), answers that one question; nothing ever makes a Vulkan instance.
namespace {

// Vulkan's VkExtensionProperties and the results used here.
struct VulkanExtension {
  char Name[256];
  std::uint32_t SpecVersion;
};
constexpr std::int32_t kVkSuccess = 0, kVkIncomplete = 5, kVkLayerNotPresent = -6;
using VulkanFunction = void (*)();

std::int32_t enumerateInstanceExtensions(const char* layer, std::uint32_t* count,
                                         VulkanExtension* extensions) {
  static constexpr const char* kListed[] = {"VK_KHR_surface", "VK_KHR_wayland_surface"};
  constexpr std::uint32_t kCount = 2;
  if (layer != nullptr) {
    return kVkLayerNotPresent;
  }
  if (extensions == nullptr) {
    *count = kCount;
    return kVkSuccess;
  }
  const std::uint32_t written = *count < kCount ? *count : kCount;
  for (std::uint32_t i = 0; i < written; ++i) {
    extensions[i] = {};
    std::strncpy(extensions[i].Name, kListed[i], sizeof extensions[i].Name - 1);
    extensions[i].SpecVersion = 1;
  }
  *count = written;
  return written < kCount ? kVkIncomplete : kVkSuccess;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) VulkanFunction vkGetInstanceProcAddr(
    void* instance, const char* name) {
  if (instance == nullptr && name != nullptr &&
      std::strcmp(name, "vkEnumerateInstanceExtensionProperties") == 0) {
    return reinterpret_cast<VulkanFunction>(&enumerateInstanceExtensions);
  }
  return nullptr;
}

namespace vell::toolkit::window {
namespace {

struct RegistryDeleter {
  void operator()(wl_registry* registry) const { wl_registry_destroy(registry); }
};
struct ShmDeleter {
  void operator()(wl_shm* shm) const { wl_shm_destroy(shm); }
};

class WaylandSurface final : public Surface {
 public:
  WaylandSurface(SDL_Window* window, wl_display* display, wl_surface* surface)
      : window_(window), display_(display), surface_(surface), queue_(display) {}

  ~WaylandSurface() override {
    queue_.Stop();  // no listener runs from here on
    if (frameCallback_ != nullptr) {
      wl_callback_destroy(frameCallback_);
    }
  }

  // The registry's wl_shm on our queue; then our queue's thread. An error text.
  std::string Connect() {
    displayOnQueue_ = queue_.Wrap(display_);
    surfaceOnQueue_ = queue_.Wrap(surface_);
    if (!displayOnQueue_ || !surfaceOnQueue_) {
      return "setting up the window's buffers: out of memory";
    }
    registry_.reset(wl_display_get_registry(displayOnQueue_.get()));
    wl_registry_add_listener(registry_.get(), &kRegistryListener, this);
    if (!queue_.Roundtrip()) {
      sdl::DisplayLost(window_);  // reports it, when that is what it is
      return "setting up the window's buffers: the compositor does not answer";
    }
    if (!shm_) {
      return "setting up the window's buffers: the compositor offers no wl_shm";
    }
    buffers_ = std::make_unique<wayland::ShmBuffers>(shm_.get());
    if (!queue_.Start()) {
      return "setting up the window's buffers: no thread for the compositor's events";
    }
    return "";
  }

  frame::Point SizePx() const override {
    int widthPx = 0, heightPx = 0;
    SDL_GetWindowSizeInPixels(window_, &widthPx, &heightPx);
    return {widthPx, heightPx};
  }

  // Into a buffer of the window's size now: after a configure SDL has acknowledged, only a
  // buffer of the size configured may be committed (weston holds a maximised window to it).
  std::string Paint(const ops::OpList& list) override {
    Result<wayland::ShmBuffer*> buffer = buffers_->Free(SizePx());
    if (!buffer) {
      return buffer.ErrorText();
    }
    painter_.Paint(list, buffer.Value()->Pixels());
    painted_ = buffer.Value();
    return "";
  }

  void Present() override {
    wayland::ShmBuffer* buffer = std::exchange(painted_, nullptr);
    if (buffer == nullptr) {
      return;
    }
    const frame::Point sizePx = buffer->SizePx();
    const int scale = bufferScale(sizePx);
    const auto version = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_));
    buffer->Attaching();
    if (version >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION) {
      wl_surface_set_buffer_scale(surface_, scale);
    }
    wl_surface_attach(surface_, buffer->Buffer(), 0, 0);
    if (version >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
      wl_surface_damage_buffer(surface_, 0, 0, static_cast<std::int32_t>(sizePx.X),
                               static_cast<std::int32_t>(sizePx.Y));
    } else {
      wl_surface_damage(surface_, 0, 0, static_cast<std::int32_t>(sizePx.X) / scale,
                        static_cast<std::int32_t>(sizePx.Y) / scale);
    }
    // The first frame maps the window and asks for no callback: the frame with content,
    // usually right behind it, need not wait until the compositor has shown an empty one.
    if (std::exchange(mapped_, true)) {
      std::lock_guard lock(mu_);
      if (pacing_) {
        pacing_(true);
      }
      frameCallback_ = wl_surface_frame(surfaceOnQueue_.get());
      wl_callback_add_listener(frameCallback_, &kFrameListener, this);
    }
    wl_surface_commit(surface_);
    wl_display_flush(display_);  // a failure is the lost compositor's, which SDL reports
    marks::Mark("frame presented");
  }

  void PaceWith(std::function<void(bool waiting)> waiting) override {
    std::lock_guard lock(mu_);
    pacing_ = std::move(waiting);
  }

 private:
  // The buffer's pixels per surface unit, as SDL sizes the drawable: the window's integer
  // scale, or 1 where SDL maps a fractional one with a viewport.
  int bufferScale(frame::Point sizePx) const {
    int widthPt = 0, heightPt = 0;
    SDL_GetWindowSize(window_, &widthPt, &heightPt);
    if (widthPt <= 0 || heightPt <= 0 || sizePx.X % widthPt != 0 ||
        sizePx.X / widthPt != sizePx.Y / heightPt || sizePx.Y % heightPt != 0) {
      return 1;
    }
    return static_cast<int>(sizePx.X / widthPt);
  }

  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t) {
    auto* self = static_cast<WaylandSurface*>(data);
    if (std::strcmp(interface, wl_shm_interface.name) == 0 && !self->shm_) {
      self->shm_.reset(
          static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1)));
    }
  }
  static void globalRemoved(void*, wl_registry*, std::uint32_t) {}
  static constexpr wl_registry_listener kRegistryListener = {global, globalRemoved};

  // On our queue's thread.
  static void frameDone(void* data, wl_callback* callback, std::uint32_t) {
    auto* self = static_cast<WaylandSurface*>(data);
    std::lock_guard lock(self->mu_);
    wl_callback_destroy(callback);
    self->frameCallback_ = nullptr;
    if (self->pacing_) {
      self->pacing_(false);
    }
  }
  static constexpr wl_callback_listener kFrameListener = {frameDone};

  SDL_Window* window_;
  wl_display* display_;
  wl_surface* surface_;        // SDL's
  wayland::EventQueue queue_;  // outlives every proxy on it, below
  wayland::Wrapper<wl_display> displayOnQueue_;
  wayland::Wrapper<wl_surface> surfaceOnQueue_;
  std::unique_ptr<wl_registry, RegistryDeleter> registry_;
  std::unique_ptr<wl_shm, ShmDeleter> shm_;
  std::unique_ptr<wayland::ShmBuffers> buffers_;
  wayland::ShmBuffer* painted_ = nullptr;  // painted, not yet presented
  bool mapped_ = false;                    // a first frame is committed
  raster::Painter painter_;

  std::mutex mu_;  // the frame callback and the pacing, shared with our queue's thread
  wl_callback* frameCallback_ = nullptr;
  std::function<void(bool)> pacing_;
};

// The Vulkan window SDL makes without GL (see the top of the file).
SdlWindow createWindowWithoutGl(const WindowRequest& request) {
  if (SDL_Vulkan_LoadLibrary("") != 0) {
    return nullptr;
  }
  const Uint32 flags =
      SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
  SdlWindow window(SDL_CreateWindow(request.Title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    request.WidthPx, request.HeightPx, flags));
  SDL_Vulkan_UnloadLibrary();  // the window holds the loader from here on
  return window;
}

}  // namespace

Result<SurfaceWindow> OpenWaylandShmWindow(const WindowRequest& request) {
  SdlWindow window = createWindowWithoutGl(request);
  if (!window) {
    return Error{SdlError("creating the window")};
  }
  marks::Mark("window created");
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window.get(), &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND) {
    return Error{"creating the window: it is not a Wayland window"};
  }
  auto surface =
      std::make_unique<WaylandSurface>(window.get(), info.info.wl.display, info.info.wl.surface);
  if (std::string err = surface->Connect(); !err.empty()) {
    return Error{err};
  }
  marks::Mark("surface ready");
  return SurfaceWindow{std::move(window), std::move(surface)};
}

}  // namespace vell::toolkit::window

#else

namespace vell::toolkit::window {

Result<SurfaceWindow> OpenWaylandShmWindow(const WindowRequest&) {
  return Error{"creating the window: this build has no Wayland"};
}

}  // namespace vell::toolkit::window

#endif
