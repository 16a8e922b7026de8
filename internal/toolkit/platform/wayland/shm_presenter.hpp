// Frames in shared memory, painted on the CPU: wl_shm buffers, each in a memfd-backed pool of
// its own, reused only once the compositor has released them. Internal to the Wayland backend;
// main thread only.
#pragma once

#include <wayland-client.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "internal/toolkit/platform/wayland/presenter.hpp"
#include "internal/toolkit/raster/raster.hpp"
#include "internal/toolkit/result/result.hpp"

namespace vell::toolkit::platform::wayland {

// One frame's pixels: a memfd mapped here and, through a wl_shm pool, by the compositor, and
// a wl_buffer over it. Busy from the commit that attaches it until the compositor releases it.
class ShmBuffer {
 public:
  ShmBuffer() = default;
  ~ShmBuffer();
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;

  wl_buffer* Buffer() const { return buffer_; }
  frame::Point SizePx() const { return {widthPx_, heightPx_}; }
  raster::Target Pixels() const { return {memory_, widthPx_, heightPx_, widthPx_ * 4, format_}; }
  bool Busy() const { return busy_; }
  // Before the commit that attaches it.
  void Attaching() { busy_ = true; }

  // Makes it `sizePx` (not busy), in the memory it has where that fits; an error text.
  std::string Make(wl_shm* shm, frame::Point sizePx, raster::Format format);

 private:
  static void released(void* data, wl_buffer* buffer);
  std::string makePool(wl_shm* shm, std::size_t bytes);
  void dropPool();

  void* memory_ = nullptr;
  std::size_t capacityBytes_ = 0;
  wl_shm_pool* pool_ = nullptr;
  wl_buffer* buffer_ = nullptr;
  int widthPx_ = 0, heightPx_ = 0;
  raster::Format format_ = raster::Format::Xrgb8888;
  bool busy_ = false;
};

// The buffers of one surface.
class ShmBuffers {
 public:
  ShmBuffers(wl_shm* shm, raster::Format format) : shm_(shm), format_(format) {}

  // A buffer of `sizePx` the compositor does not hold: one of the earlier frames', one remade
  // at the new size, or a new one where the compositor holds every buffer. An error text when
  // the memory cannot be had.
  Result<ShmBuffer*> Free(frame::Point sizePx);

 private:
  wl_shm* shm_;
  raster::Format format_;
  std::vector<std::unique_ptr<ShmBuffer>> buffers_;
};

// Opaque frames (XRGB8888) for a surface, or with alpha (ARGB8888) where `withAlpha`.
std::unique_ptr<Presenter> MakeShmPresenter(wl_shm* shm, wl_surface* surface, bool withAlpha);

}  // namespace vell::toolkit::platform::wayland
