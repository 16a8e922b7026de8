// CPU frames on X11: the CPU painter's pixels in a MIT-SHM segment the server reads, or sent
// as PutImage requests where there is no shared memory.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/platform/x11/presenter.hpp"
#include "internal/toolkit/raster/raster.hpp"

namespace vell::toolkit::platform::x11 {
namespace {

// Segments grow by whole steps, so that a window resized by a few pixels at a time keeps
// its segment.
constexpr std::size_t kGrowthStepBytes = 1 << 20;

// A segment attached to the server and mapped here; detached and unmapped on the way out.
class Segment {
 public:
  Segment(xcb_connection_t* c, std::size_t bytes) : connection_(c) {
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return;
    void* memory = shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return;
    }
    seg_ = xcb_generate_id(c);
    // Checked: a server elsewhere on the network cannot attach it (BadAccess).
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_shm_attach_checked(c, seg_, static_cast<std::uint32_t>(id), 0));
    // Gone once both sides have detached: nothing is left behind whatever happens next.
    shmctl(id, IPC_RMID, nullptr);
    if (error != nullptr || xcb_connection_has_error(c)) {
      std::free(error);
      shmdt(memory);
      seg_ = 0;
      return;
    }
    memory_ = memory;
    bytes_ = bytes;
  }
  ~Segment() {
    if (memory_ == nullptr) return;
    xcb_shm_detach(connection_, seg_);
    shmdt(memory_);
  }
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;

  bool Ok() const { return memory_ != nullptr; }
  void* Memory() const { return memory_; }
  std::size_t Bytes() const { return bytes_; }
  xcb_shm_seg_t Id() const { return seg_; }

 private:
  xcb_connection_t* connection_;
  void* memory_ = nullptr;
  std::size_t bytes_ = 0;
  xcb_shm_seg_t seg_ = 0;
};

class CpuPresenter final : public Presenter {
 public:
  CpuPresenter(const Connection& connection, xcb_window_t window, const Visual& visual,
               AwaitEvent await)
      : connection_(connection),
        window_(window),
        depth_(visual.Depth),
        format_(visual.Depth == 32 ? raster::Format::Argb8888 : raster::Format::Xrgb8888),
        await_(std::move(await)),
        useShm_(connection.Extension().Shm) {
    xcb_connection_t* c = connection_.Get();
    gc_ = xcb_generate_id(c);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(c, gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  }
  ~CpuPresenter() override {
    segment_.reset();
    xcb_free_gc(connection_.Get(), gc_);
  }

  std::string Paint(const ops::OpList& list, frame::Point sizePx) override {
    const int widthPx = static_cast<int>(std::max<std::int64_t>(sizePx.X, 1));
    const int heightPx = static_cast<int>(std::max<std::int64_t>(sizePx.Y, 1));
    const std::size_t bytes = static_cast<std::size_t>(widthPx) * 4 * heightPx;
    void* pixels = shmPixels(bytes);
    if (pixels == nullptr) {
      if (!connection_.Failure().empty()) return connection_.Failure();
      plain_.resize(bytes);
      pixels = plain_.data();
    }
    painter_.Paint(list, raster::Target{pixels, widthPx, heightPx, widthPx * 4, format_});
    widthPx_ = widthPx;
    heightPx_ = heightPx;
    return "";
  }

  void Present() override {
    xcb_connection_t* c = connection_.Get();
    const auto w = static_cast<std::uint16_t>(widthPx_), h = static_cast<std::uint16_t>(heightPx_);
    if (segment_ && useShm_) {
      // The completion says when the server is done reading the segment.
      putSequence_ = xcb_shm_put_image(c, window_, gc_, w, h, 0, 0, w, h, 0, 0, depth_,
                                       XCB_IMAGE_FORMAT_Z_PIXMAP, 1, segment_->Id(), 0)
                         .sequence;
      serverReading_ = true;
    } else {
      putPlain();
    }
    xcb_flush(c);
    marks::Mark("frame presented");
  }

  bool Completed(const xcb_generic_event_t* event) override {
    if (!useShm_ || !endsReading(event)) return false;
    serverReading_ = false;
    marks::Mark("frame read");
    return true;
  }

 private:
  // The completion of a put, or the error of the last one: a window destroyed meanwhile gets
  // an error instead, and the server never reads that frame.
  bool endsReading(const xcb_generic_event_t* event) const {
    if (event->response_type == 0) return event->full_sequence == putSequence_;
    return (event->response_type & 0x7f) == connection_.Extension().ShmCompletionEvent;
  }

  // The segment's memory for a frame of `bytes`, once the server has done with the last
  // frame; null where there is no shared memory.
  void* shmPixels(std::size_t bytes) {
    if (!useShm_) return nullptr;
    if (serverReading_) {
      const bool answered =
          await_([this](const xcb_generic_event_t* event) { return endsReading(event); });
      serverReading_ = false;
      if (!answered) return nullptr;
      marks::Mark("frame read");
    }
    if (!segment_ || segment_->Bytes() < bytes) {
      const std::size_t grown = std::max(bytes, segment_ ? segment_->Bytes() * 5 / 4 : 0);
      const std::size_t rounded = (grown + kGrowthStepBytes - 1) / kGrowthStepBytes * kGrowthStepBytes;
      segment_.reset();
      segment_ = std::make_unique<Segment>(connection_.Get(), rounded);
      if (!segment_->Ok()) {
        segment_.reset();
        useShm_ = false;  // attaching failed: the server cannot share memory with us
        return nullptr;
      }
    }
    return segment_->Memory();
  }

  // In bands of rows, each request within the server's maximum length.
  void putPlain() {
    xcb_connection_t* c = connection_.Get();
    const std::size_t strideBytes = static_cast<std::size_t>(widthPx_) * 4;
    const std::size_t maxRequestBytes =
        static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4;
    constexpr std::size_t kHeaderBytes = 28;  // a big request's, with its length word
    const std::size_t rowsPerRequest =
        std::max<std::size_t>(1, (maxRequestBytes - kHeaderBytes) / strideBytes);
    for (std::size_t row = 0; row < static_cast<std::size_t>(heightPx_); row += rowsPerRequest) {
      const std::size_t rows = std::min(rowsPerRequest, static_cast<std::size_t>(heightPx_) - row);
      xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_,
                    static_cast<std::uint16_t>(widthPx_), static_cast<std::uint16_t>(rows), 0,
                    static_cast<std::int16_t>(row), 0, depth_,
                    static_cast<std::uint32_t>(rows * strideBytes),
                    plain_.data() + row * strideBytes);
    }
  }

  const Connection& connection_;
  xcb_window_t window_;
  std::uint8_t depth_;
  raster::Format format_;
  AwaitEvent await_;
  bool useShm_;
  xcb_gcontext_t gc_ = 0;
  std::unique_ptr<Segment> segment_;
  bool serverReading_ = false;
  unsigned int putSequence_ = 0;  // xcb's full sequence number of the last put
  std::vector<std::uint8_t> plain_;
  int widthPx_ = 1, heightPx_ = 1;
  raster::Painter painter_;
};

bool fitsPainter(const xcb_visualtype_t& visual) {
  return visual._class == XCB_VISUAL_CLASS_TRUE_COLOR && visual.red_mask == 0xff0000 &&
         visual.green_mask == 0x00ff00 && visual.blue_mask == 0x0000ff;
}

}  // namespace

Result<Visual> ChooseVisual(const Connection& connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection.Get());
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
    return Error{"no usable visual: " + connection.Name() + " wants pixels in MSB-first order"};
  }
  // Depths whose pixels take 32 bits in a ZPixmap.
  bool thirtyTwoBits[33] = {};
  for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0;
       xcb_format_next(&f)) {
    if (f.data->depth <= 32) thirtyTwoBits[f.data->depth] = f.data->bits_per_pixel == 32;
  }
  const xcb_screen_t* screen = connection.Screen();
  std::optional<Visual> best;
  std::string offered;
  for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0;
       xcb_depth_next(&d)) {
    const std::uint8_t depth = d.data->depth;
    for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0;
         xcb_visualtype_next(&v)) {
      if ((depth != 24 && depth != 32) || !thirtyTwoBits[depth] || !fitsPainter(*v.data)) continue;
      const bool isDefault = v.data->visual_id == screen->root_visual;
      if (isDefault && depth == 24) return Visual{v.data->visual_id, depth, true};
      // Depth 24 before 32: a window of its own depth needs no alpha and blends nothing.
      if (!best || (best->Depth == 32 && depth == 24)) best = Visual{v.data->visual_id, depth, isDefault};
    }
  }
  if (!best) {
    return Error{"no usable visual: " + connection.Name() + " (root depth " +
                 std::to_string(screen->root_depth) +
                 ") offers no TrueColor visual of depth 24 or 32 with 8 bits a channel"};
  }
  return *best;
}

std::unique_ptr<Presenter> NewCpuPresenter(const Connection& connection, xcb_window_t window,
                                           const Visual& visual, AwaitEvent await) {
  return std::make_unique<CpuPresenter>(connection, window, visual, std::move(await));
}

}  // namespace vell::toolkit::platform::x11
