// vell-wayland-floor: the least a bare libwayland-client program does to show Vell's first
// screen (white, the two grey bars the X11 floors paint) on a Wayland compositor: xdg-shell,
// one 390 × 844 toplevel titled "Vell floor" with no decorations, frames painted by the
// program into wl_shm buffers (memfd pools), a buffer written again only once the compositor
// has released it. One frame per configure, at the size asked, acked with the commit that
// answers it; while a frame is on its way (its frame callback not yet done) a configure only
// marks the next frame wanted. Waits in wl_display_dispatch in between; exits 0 on
// xdg_toplevel.close. Writes the same start-up phase marks as vell-marked to stderr.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/toolkit/marks/marks.hpp"
#include "xdg-shell-client-protocol.h"

namespace {

namespace marks = vell::toolkit::marks;

constexpr std::uint32_t kWhite = 0xffffffff, kGrey = 0xffe6e6e6;

// Owns one libwayland proxy, destroyed with its own request.
template <class T, void (*Destroy)(T*)>
struct ProxyDeleter {
  void operator()(T* proxy) const { Destroy(proxy); }
};
template <class T, void (*Destroy)(T*)>
using Owned = std::unique_ptr<T, ProxyDeleter<T, Destroy>>;

using Display = Owned<wl_display, wl_display_disconnect>;
using Registry = Owned<wl_registry, wl_registry_destroy>;
using Compositor = Owned<wl_compositor, wl_compositor_destroy>;
using Shm = Owned<wl_shm, wl_shm_destroy>;
using WmBase = Owned<xdg_wm_base, xdg_wm_base_destroy>;
using Surface = Owned<wl_surface, wl_surface_destroy>;
using XdgSurface = Owned<xdg_surface, xdg_surface_destroy>;
using XdgToplevel = Owned<xdg_toplevel, xdg_toplevel_destroy>;
using Callback = Owned<wl_callback, wl_callback_destroy>;
using Pool = Owned<wl_shm_pool, wl_shm_pool_destroy>;
using Buffer = Owned<wl_buffer, wl_buffer_destroy>;

// One wl_buffer in a memfd pool of its own. The pool has room to grow by half, so that a
// resize storm keeps it; one four times too large for the frame is made again, smaller.
class ShmFrame {
 public:
  ShmFrame() = default;
  ShmFrame(const ShmFrame&) = delete;
  ShmFrame& operator=(const ShmFrame&) = delete;
  ~ShmFrame() {
    buffer_.reset();
    dropPool();
  }

  bool Busy() const { return busy_; }
  bool HasSize(int widthPx, int heightPx) const {
    return buffer_ && widthPx_ == widthPx && heightPx_ == heightPx;
  }
  std::uint32_t* Pixels() const { return static_cast<std::uint32_t*>(memory_); }
  wl_buffer* Get() const { return buffer_.get(); }
  // Held by the compositor from its attach until it releases it.
  void Attached() { busy_ = true; }

  std::string Make(wl_shm* shm, int widthPx, int heightPx) {
    buffer_.reset();
    const std::size_t bytes = std::size_t(widthPx) * 4 * std::size_t(heightPx);
    if (!pool_ || bytes > capacityBytes_ || bytes < capacityBytes_ / 4) {
      dropPool();
      if (std::string err = makePool(shm, bytes + bytes / 2); !err.empty()) return err;
    }
    widthPx_ = widthPx;
    heightPx_ = heightPx;
    buffer_.reset(wl_shm_pool_create_buffer(pool_.get(), 0, widthPx, heightPx, widthPx * 4,
                                            WL_SHM_FORMAT_XRGB8888));
    static constexpr wl_buffer_listener listener = {released};
    wl_buffer_add_listener(buffer_.get(), &listener, this);
    return "";
  }

 private:
  static void released(void* data, wl_buffer*) { static_cast<ShmFrame*>(data)->busy_ = false; }

  std::string makePool(wl_shm* shm, std::size_t bytes) {
    const auto failed = [](const char* doing) {
      return std::string("making a frame buffer: ") + doing + ": " + std::strerror(errno);
    };
    const int fd = memfd_create("vell-floor-frame", MFD_CLOEXEC);
    if (fd < 0) return failed("memfd_create");
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
      close(fd);
      return failed("ftruncate");
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
      close(fd);
      return failed("mmap");
    }
    memory_ = memory;
    capacityBytes_ = bytes;
    // libwayland sends a copy of the descriptor: ours closes here.
    pool_.reset(wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(bytes)));
    close(fd);
    return "";
  }

  void dropPool() {
    pool_.reset();  // the compositor keeps it while buffers made from it live
    if (memory_ != nullptr) munmap(memory_, capacityBytes_);
    memory_ = nullptr;
    capacityBytes_ = 0;
  }

  Pool pool_;
  Buffer buffer_;
  void* memory_ = nullptr;
  std::size_t capacityBytes_ = 0;
  int widthPx_ = 0, heightPx_ = 0;
  bool busy_ = false;
};

// The globals the floor binds.
struct Globals {
  Compositor compositor;
  Shm shm;
  WmBase wmBase;

  static void added(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                    std::uint32_t version) {
    auto* self = static_cast<Globals*>(data);
    const auto bind = [&](const wl_interface& wanted, std::uint32_t most) {
      return wl_registry_bind(registry, name, &wanted, std::min(version, most));
    };
    const std::string_view is(interface);
    if (is == wl_compositor_interface.name && !self->compositor) {
      // Version 4 for damage in buffer pixels.
      self->compositor.reset(static_cast<wl_compositor*>(bind(wl_compositor_interface, 4)));
    } else if (is == wl_shm_interface.name && !self->shm) {
      self->shm.reset(static_cast<wl_shm*>(bind(wl_shm_interface, 1)));
    } else if (is == xdg_wm_base_interface.name && !self->wmBase) {
      self->wmBase.reset(static_cast<xdg_wm_base*>(bind(xdg_wm_base_interface, 1)));
      static constexpr xdg_wm_base_listener listener = {
          [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }};
      xdg_wm_base_add_listener(self->wmBase.get(), &listener, nullptr);
    }
  }
  static void removed(void*, wl_registry*, std::uint32_t) {}
};

class FloorWindow {
 public:
  FloorWindow(wl_display* display, Globals& globals) : display_(display), globals_(globals) {}

  void Create(int widthPx, int heightPx) {
    widthPx_ = widthPx;
    heightPx_ = heightPx;
    surface_.reset(wl_compositor_create_surface(globals_.compositor.get()));
    xdgSurface_.reset(xdg_wm_base_get_xdg_surface(globals_.wmBase.get(), surface_.get()));
    static constexpr xdg_surface_listener surfaceListener = {surfaceConfigure};
    xdg_surface_add_listener(xdgSurface_.get(), &surfaceListener, this);
    toplevel_.reset(xdg_surface_get_toplevel(xdgSurface_.get()));
    // xdg_wm_base version 1 sends neither bounds nor capabilities.
    static constexpr xdg_toplevel_listener toplevelListener = {toplevelConfigure, toplevelClose,
                                                               nullptr, nullptr};
    xdg_toplevel_add_listener(toplevel_.get(), &toplevelListener, this);
    xdg_toplevel_set_title(toplevel_.get(), "Vell floor");
    // Opaque: the compositor need not blend what lies below.
    wl_region* opaque = wl_compositor_create_region(globals_.compositor.get());
    wl_region_add(opaque, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_set_opaque_region(surface_.get(), opaque);
    wl_region_destroy(opaque);
    // The first commit, without a buffer, asks for the first configure.
    wl_surface_commit(surface_.get());
    marks::Mark("window created");
  }

  // Runs the window until it is asked to close; an error text when the connection fails.
  std::string Run() {
    while (!closed_) {
      if (wl_display_dispatch(display_) < 0) return "the connection to the compositor failed";
      if (unacked_ && !frameCallback_) {
        if (std::string err = Draw(); !err.empty()) return err;
      }
    }
    return "";
  }

 private:
  static void toplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height,
                                wl_array*) {
    auto* self = static_cast<FloorWindow*>(data);
    // Zero leaves the size to the window.
    if (width > 0) self->pendingWidthPx_ = width;
    if (height > 0) self->pendingHeightPx_ = height;
  }
  static void toplevelClose(void* data, xdg_toplevel*) {
    static_cast<FloorWindow*>(data)->closed_ = true;
  }
  static void surfaceConfigure(void* data, xdg_surface*, std::uint32_t serial) {
    auto* self = static_cast<FloorWindow*>(data);
    self->unacked_ = serial;
    if (self->pendingWidthPx_ > 0) self->widthPx_ = self->pendingWidthPx_;
    if (self->pendingHeightPx_ > 0) self->heightPx_ = self->pendingHeightPx_;
  }
  static void frameDone(void* data, wl_callback*, std::uint32_t) {
    static_cast<FloorWindow*>(data)->frameCallback_.reset();
  }

  // A released buffer of the size, else a released one made again at it, else a new one.
  ShmFrame* FreeFrame(std::string& err) {
    ShmFrame* idle = nullptr;
    for (const std::unique_ptr<ShmFrame>& frame : frames_) {
      if (frame->Busy()) continue;
      if (frame->HasSize(widthPx_, heightPx_)) return frame.get();
      idle = frame.get();
    }
    if (idle == nullptr) idle = frames_.emplace_back(std::make_unique<ShmFrame>()).get();
    err = idle->Make(globals_.shm.get(), widthPx_, heightPx_);
    return err.empty() ? idle : nullptr;
  }

  void Fill(std::uint32_t* pixels, int x, int y, int width, int height, std::uint32_t pixel) const {
    const int x0 = std::clamp(x, 0, widthPx_), x1 = std::clamp(x + width, 0, widthPx_);
    const int y0 = std::clamp(y, 0, heightPx_), y1 = std::clamp(y + height, 0, heightPx_);
    for (int row = y0; row < y1; ++row) {
      std::uint32_t* line = pixels + std::size_t(row) * std::size_t(widthPx_);
      std::fill(line + x0, line + x1, pixel);
    }
  }

  std::string Draw() {
    std::string err;
    ShmFrame* frame = FreeFrame(err);
    if (frame == nullptr) return err;
    Fill(frame->Pixels(), 0, 0, widthPx_, heightPx_, kWhite);
    Fill(frame->Pixels(), 10, 10, widthPx_ - 20, 80, kGrey);
    Fill(frame->Pixels(), 10, heightPx_ - 34, widthPx_ - 20, 24, kGrey);
    xdg_surface_ack_configure(xdgSurface_.get(), *unacked_);
    unacked_.reset();
    frame->Attached();
    wl_surface_attach(surface_.get(), frame->Get(), 0, 0);
    if (wl_surface_get_version(surface_.get()) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
      wl_surface_damage_buffer(surface_.get(), 0, 0, widthPx_, heightPx_);
    } else {
      wl_surface_damage(surface_.get(), 0, 0, INT32_MAX, INT32_MAX);
    }
    frameCallback_.reset(wl_surface_frame(surface_.get()));
    static constexpr wl_callback_listener listener = {frameDone};
    wl_callback_add_listener(frameCallback_.get(), &listener, this);
    wl_surface_commit(surface_.get());
    wl_display_flush(display_);  // a failure shows in the next dispatch
    marks::Mark("frame presented");
    return "";
  }

  wl_display* display_;
  Globals& globals_;
  // Destroyed in the reverse order of their making: the role objects before the surface.
  Surface surface_;
  XdgSurface xdgSurface_;
  XdgToplevel toplevel_;
  Callback frameCallback_;
  std::vector<std::unique_ptr<ShmFrame>> frames_;
  int widthPx_ = 0, heightPx_ = 0, pendingWidthPx_ = 0, pendingHeightPx_ = 0;
  std::optional<std::uint32_t> unacked_;
  bool closed_ = false;
};

int fail(const std::string& message) {
  std::fprintf(stderr, "vell-wayland-floor: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main() {
  marks::Mark("main");
  const Display display(wl_display_connect(nullptr));
  if (!display) return fail("cannot connect to the compositor ($WAYLAND_DISPLAY)");
  Globals globals;
  {
    const Registry registry(wl_display_get_registry(display.get()));
    static constexpr wl_registry_listener listener = {Globals::added, Globals::removed};
    wl_registry_add_listener(registry.get(), &listener, &globals);
    if (wl_display_roundtrip(display.get()) < 0) return fail("the compositor's globals failed");
  }
  if (!globals.compositor || !globals.shm || !globals.wmBase) {
    return fail("the compositor offers no wl_compositor, wl_shm or xdg_wm_base");
  }
  marks::Mark("display connected");
  {
    FloorWindow window(display.get(), globals);
    window.Create(390, 844);
    if (const std::string error = window.Run(); !error.empty()) return fail(error);
  }
  return 0;
}
