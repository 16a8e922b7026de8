// wl_shm buffers in memfd-backed pools.
#include <SDL.h>

#if defined(SDL_VIDEO_DRIVER_WAYLAND)

#include "internal/toolkit/window/wayland_buffers.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "internal/toolkit/platform/unique_fd.hpp"

namespace vell::toolkit::window::wayland {

const wl_buffer_listener ShmBuffer::kListener = {ShmBuffer::released};

void ShmBuffer::released(void* data, wl_buffer*) {
  // The last thing done here: once it is seen, the main thread may remake the buffer.
  static_cast<ShmBuffer*>(data)->busy_.store(false, std::memory_order_release);
}

ShmBuffer::~ShmBuffer() {
  if (buffer_ != nullptr) {
    wl_buffer_destroy(buffer_);
  }
  dropPool();
}

std::string ShmBuffer::Make(wl_shm* shm, frame::Point sizePx) {
  const std::size_t bytes = static_cast<std::size_t>(sizePx.X) * 4 * sizePx.Y;
  // Room to grow by half again keeps a resize storm in one pool; memory never written is
  // never resident. A pool four times too large for the frame is made again, smaller.
  if (buffer_ != nullptr) {
    wl_buffer_destroy(buffer_);
    buffer_ = nullptr;
    widthPx_ = heightPx_ = 0;
  }
  if (pool_ == nullptr || bytes > capacityBytes_ || bytes < capacityBytes_ / 4) {
    dropPool();
    if (std::string err = makePool(shm, bytes + bytes / 2); !err.empty()) {
      return err;
    }
  }
  widthPx_ = static_cast<int>(sizePx.X);
  heightPx_ = static_cast<int>(sizePx.Y);
  buffer_ = wl_shm_pool_create_buffer(pool_, 0, widthPx_, heightPx_, widthPx_ * 4,
                                      WL_SHM_FORMAT_XRGB8888);
  wl_buffer_add_listener(buffer_, &kListener, this);
  return "";
}

std::string ShmBuffer::makePool(wl_shm* shm, std::size_t bytes) {
  const auto failed = [](const char* doing) {
    return std::string("making a frame buffer: ") + doing + ": " + std::strerror(errno);
  };
  platform::UniqueFd fd(memfd_create("vell-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd) return failed("memfd_create");
  if (ftruncate(fd.Get(), static_cast<off_t>(bytes)) != 0) return failed("ftruncate");
  // Nobody can shrink it under a mapping (a read past its end would raise SIGBUS).
  fcntl(fd.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
  if (memory == MAP_FAILED) return failed("mmap");
  memory_ = memory;
  capacityBytes_ = bytes;
  // libwayland sends a copy of the descriptor: ours closes here.
  pool_ = wl_shm_create_pool(shm, fd.Get(), static_cast<std::int32_t>(bytes));
  return "";
}

void ShmBuffer::dropPool() {
  if (pool_ != nullptr) {
    wl_shm_pool_destroy(pool_);  // the compositor keeps it while buffers made from it live
    pool_ = nullptr;
  }
  if (memory_ != nullptr) {
    munmap(memory_, capacityBytes_);
    memory_ = nullptr;
  }
  capacityBytes_ = 0;
}

Result<ShmBuffer*> ShmBuffers::Free(frame::Point sizePx) {
  ShmBuffer* idle = nullptr;
  for (const std::unique_ptr<ShmBuffer>& buffer : buffers_) {
    if (buffer->Busy()) {
      continue;
    }
    if (buffer->SizePx() == sizePx) {
      return buffer.get();
    }
    idle = buffer.get();
  }
  // Two buffers at least: the one on screen and the one being painted.
  if (idle == nullptr || buffers_.size() < 2) {
    idle = buffers_.emplace_back(std::make_unique<ShmBuffer>()).get();
  }
  if (std::string err = idle->Make(shm_, sizePx); !err.empty()) {
    return Error{err};
  }
  return idle;
}

}  // namespace vell::toolkit::window::wayland

#endif
