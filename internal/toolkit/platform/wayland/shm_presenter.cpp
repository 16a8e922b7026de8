// wl_shm buffers in memfd-backed pools, painted by the CPU painter.
#include "internal/toolkit/platform/wayland/shm_presenter.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/platform/unique_fd.hpp"

namespace vell::toolkit::platform::wayland {

void ShmBuffer::released(void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy_ = false; }

ShmBuffer::~ShmBuffer() {
  if (buffer_ != nullptr) wl_buffer_destroy(buffer_);
  dropPool();
}

std::string ShmBuffer::Make(wl_shm* shm, frame::Point sizePx, raster::Format format) {
  const std::size_t bytes = static_cast<std::size_t>(sizePx.X) * 4 * sizePx.Y;
  if (buffer_ != nullptr) {
    wl_buffer_destroy(buffer_);
    buffer_ = nullptr;
    widthPx_ = heightPx_ = 0;
  }
  // Room to grow by half again keeps a resize storm in one pool; memory never written is
  // never resident. A pool four times too large for the frame is made again, smaller.
  if (pool_ == nullptr || bytes > capacityBytes_ || bytes < capacityBytes_ / 4) {
    dropPool();
    if (std::string err = makePool(shm, bytes + bytes / 2); !err.empty()) return err;
  }
  widthPx_ = static_cast<int>(sizePx.X);
  heightPx_ = static_cast<int>(sizePx.Y);
  format_ = format;
  buffer_ = wl_shm_pool_create_buffer(
      pool_, 0, widthPx_, heightPx_, widthPx_ * 4,
      format == raster::Format::Argb8888 ? WL_SHM_FORMAT_ARGB8888 : WL_SHM_FORMAT_XRGB8888);
  static constexpr wl_buffer_listener listener = {released};
  wl_buffer_add_listener(buffer_, &listener, this);
  return "";
}

std::string ShmBuffer::makePool(wl_shm* shm, std::size_t bytes) {
  const auto failed = [](const char* doing) {
    return std::string("making a frame buffer: ") + doing + ": " + std::strerror(errno);
  };
  UniqueFd fd(memfd_create("vell-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING));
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
    if (buffer->Busy()) continue;
    if (buffer->SizePx() == sizePx) return buffer.get();
    idle = buffer.get();
  }
  // Two buffers at least: the one on screen and the one being painted.
  if (idle == nullptr || buffers_.size() < 2) {
    idle = buffers_.emplace_back(std::make_unique<ShmBuffer>()).get();
  }
  if (std::string err = idle->Make(shm_, sizePx, format_); !err.empty()) return Error{err};
  return idle;
}

namespace {

class ShmPresenter final : public Presenter {
 public:
  ShmPresenter(wl_shm* shm, wl_surface* surface, bool withAlpha)
      : surface_(surface),
        buffers_(shm, withAlpha ? raster::Format::Argb8888 : raster::Format::Xrgb8888) {}

  std::string Paint(const ops::OpList& list, frame::Point sizePx, ops::Color background) override {
    Result<ShmBuffer*> buffer = buffers_.Free(sizePx);
    if (!buffer) return buffer.ErrorText();
    painter_.Paint(list, buffer.Value()->Pixels(), background);
    painted_ = buffer.Value();
    return "";
  }

  bool Commit(const std::function<void()>& beforeCommit) override {
    ShmBuffer* buffer = std::exchange(painted_, nullptr);
    if (buffer == nullptr) return false;
    const frame::Point sizePx = buffer->SizePx();
    buffer->Attaching();
    wl_surface_attach(surface_, buffer->Buffer(), 0, 0);
    if (wl_surface_get_version(surface_) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
      wl_surface_damage_buffer(surface_, 0, 0, static_cast<std::int32_t>(sizePx.X),
                               static_cast<std::int32_t>(sizePx.Y));
    } else {
      wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
    }
    if (beforeCommit) beforeCommit();
    wl_surface_commit(surface_);
    return true;
  }

 private:
  wl_surface* surface_;
  ShmBuffers buffers_;
  raster::Painter painter_;
  ShmBuffer* painted_ = nullptr;  // painted, not yet committed
};

}  // namespace

std::unique_ptr<Presenter> MakeShmPresenter(wl_shm* shm, wl_surface* surface, bool withAlpha) {
  return std::make_unique<ShmPresenter>(shm, surface, withAlpha);
}

}  // namespace vell::toolkit::platform::wayland
