// A Wayland surface's frames in shared memory: wl_shm buffers, each in a memfd-backed pool of
// its own, reused only once the compositor has released them. Internal to the window module
// (the Wayland surface); only where SDL drives Wayland.
#pragma once

#include <wayland-client.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "internal/toolkit/frame/frame.hpp"
#include "internal/toolkit/raster/raster.hpp"
#include "internal/toolkit/result/result.hpp"

namespace vell::toolkit::window::wayland {

// One frame's pixels (XRGB8888): a memfd mapped here and, through a wl_shm pool, by the
// compositor, and a wl_buffer over it. It is busy from the commit that attaches it until the
// compositor releases it; the release comes on the queue of the wl_shm it was made with, and
// is the only thing that runs on another thread.
class ShmBuffer {
 public:
  ShmBuffer() = default;
  ~ShmBuffer();
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;

  wl_buffer* Buffer() const { return buffer_; }
  frame::Point SizePx() const { return {widthPx_, heightPx_}; }
  raster::Target Pixels() const {
    return {memory_, widthPx_, heightPx_, widthPx_ * 4, raster::Format::Xrgb8888};
  }
  bool Busy() const { return busy_.load(std::memory_order_acquire); }
  // Main thread, before the commit that attaches it.
  void Attaching() { busy_.store(true, std::memory_order_relaxed); }

  // Makes it `sizePx` (not busy), in the memory it has where that fits; an error text.
  std::string Make(wl_shm* shm, frame::Point sizePx);

 private:
  static void released(void* data, wl_buffer* buffer);
  static const wl_buffer_listener kListener;
  std::string makePool(wl_shm* shm, std::size_t bytes);
  void dropPool();

  void* memory_ = nullptr;
  std::size_t capacityBytes_ = 0;
  wl_shm_pool* pool_ = nullptr;
  wl_buffer* buffer_ = nullptr;
  int widthPx_ = 0, heightPx_ = 0;
  std::atomic<bool> busy_{false};
};

// The buffers of one surface. Main thread, but for the releases.
class ShmBuffers {
 public:
  // `shm` is bound on the queue the releases are to come to.
  explicit ShmBuffers(wl_shm* shm) : shm_(shm) {}

  // A buffer of `sizePx` the compositor does not hold: one of the earlier frames', one remade
  // at the new size, or a new one where the compositor holds every buffer. An error text when
  // the memory cannot be had.
  Result<ShmBuffer*> Free(frame::Point sizePx);

 private:
  wl_shm* shm_;
  std::vector<std::unique_ptr<ShmBuffer>> buffers_;
};

}  // namespace vell::toolkit::window::wayland
