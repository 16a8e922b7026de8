// vell-xcb-floor: the least a bare xcb client does to show Vell's first screen (white, the two
// grey bars the GL floor paints too), painted into one MIT-SHM segment and shown with
// xcb_shm_put_image: the floor for vell's own X11 backend on the CPU. Draws when exposed or
// resized, one frame for all the events waiting, never while the server still reads the last
// one; waits in xcb_wait_for_event in between; exits on WM_DELETE_WINDOW. Writes the same
// start-up phase marks as vell-marked to stderr.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/startup/xcb_basics.hpp"
#include "internal/toolkit/marks/marks.hpp"

namespace {

namespace marks = vell::toolkit::marks;
namespace floors = vell::bench::floors;

using floors::Reply;

// The pixel value of an opaque grey level in the root visual's format.
std::uint32_t greyPixel(const xcb_visualtype_t& visual, std::uint8_t level) {
  const auto channel = [level](std::uint32_t mask) {
    if (mask == 0) return std::uint32_t{0};
    const int shift = std::countr_zero(mask);
    const std::uint32_t max = mask >> shift;
    return ((level * max + 127) / 255) << shift;
  };
  return channel(visual.red_mask) | channel(visual.green_mask) | channel(visual.blue_mask);
}

// One shared-memory segment, attached here and in the server, kept across frames; it holds a
// frame as large as the screen, and is made again only for a window larger than that.
class SharedPixels {
 public:
  SharedPixels(xcb_connection_t* connection, std::size_t bytes) : connection_(connection) {
    id_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id_ < 0) return;
    void* address = shmat(id_, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(id_, IPC_RMID, nullptr);
      id_ = -1;
      return;
    }
    pixels_ = static_cast<std::uint32_t*>(address);
    bytes_ = bytes;
    segment_ = xcb_generate_id(connection_);
    const xcb_void_cookie_t attached = xcb_shm_attach_checked(connection_, segment_, id_, 0);
    const Reply<xcb_generic_error_t> error(xcb_request_check(connection_, attached));
    // Marked for removal now that both sides hold it: it goes when the last detaches.
    shmctl(id_, IPC_RMID, nullptr);
    attached_ = error == nullptr;
  }
  ~SharedPixels() {
    if (attached_) xcb_shm_detach(connection_, segment_);
    if (pixels_ != nullptr) shmdt(pixels_);
  }
  SharedPixels(const SharedPixels&) = delete;
  SharedPixels& operator=(const SharedPixels&) = delete;

  bool Ok() const { return attached_; }
  std::size_t Bytes() const { return bytes_; }
  std::uint32_t* Pixels() const { return pixels_; }
  xcb_shm_seg_t Segment() const { return segment_; }

 private:
  xcb_connection_t* connection_;
  int id_ = -1;
  std::uint32_t* pixels_ = nullptr;
  std::size_t bytes_ = 0;
  xcb_shm_seg_t segment_ = 0;
  bool attached_ = false;
};

class FloorWindow {
 public:
  FloorWindow(xcb_connection_t* connection, xcb_screen_t* screen, const xcb_visualtype_t& visual)
      : connection_(connection),
        screen_(screen),
        white_(greyPixel(visual, 255)),
        grey_(greyPixel(visual, 230)) {}

  std::string Create(int widthPx, int heightPx) {
    window_ = xcb_generate_id(connection_);
    // No background: the server paints nothing under the frames, so a resize never flashes.
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE,
                                    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen_->root, 0, 0,
                      static_cast<std::uint16_t>(widthPx), static_cast<std::uint16_t>(heightPx), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
    gc_ = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc_, window_, 0, nullptr);
    closeAtoms_ = floors::nameWindow(connection_, window_, "Vell floor");
    xcb_map_window(connection_, window_);
    widthPx_ = widthPx;
    heightPx_ = heightPx;
    const std::size_t screenBytes =
        std::size_t{screen_->width_in_pixels} * screen_->height_in_pixels * 4;
    if (!Reserve(std::max(screenBytes, FrameBytes()))) return "no MIT-SHM segment";
    marks::Mark("window created");
    return "";
  }

  // Runs the window until it is asked to close; an error text when the connection fails.
  std::string Run() {
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection_, &xcb_shm_id);
    const std::uint8_t completion = shm->first_event + XCB_SHM_COMPLETION;
    bool drawWanted = false, inFlight = false;
    for (;;) {
      xcb_generic_event_t* event = xcb_wait_for_event(connection_);
      while (event != nullptr) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_EXPOSE) {
          drawWanted = true;
        } else if (type == XCB_CONFIGURE_NOTIFY) {
          const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
          if (configure->window == window_ &&
              (configure->width != widthPx_ || configure->height != heightPx_)) {
            widthPx_ = configure->width;
            heightPx_ = configure->height;
            drawWanted = true;
          }
        } else if (type == completion) {
          inFlight = false;
        } else if (type == XCB_CLIENT_MESSAGE) {
          const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
          if (closeAtoms_.AsksToClose(*message)) {
            std::free(event);
            return "";
          }
        }
        std::free(event);
        event = xcb_poll_for_event(connection_);
      }
      if (xcb_connection_has_error(connection_) != 0) return "the X connection failed";
      // The segment is written again only once the server has read the last frame from it.
      if (drawWanted && !inFlight) {
        if (!Draw()) return "no MIT-SHM segment for the window's size";
        drawWanted = false;
        inFlight = true;
      }
    }
  }

 private:
  std::size_t FrameBytes() const { return std::size_t(widthPx_) * std::size_t(heightPx_) * 4; }

  bool Reserve(std::size_t bytes) {
    if (pixels_ && pixels_->Bytes() >= bytes) return true;
    pixels_.reset();
    pixels_ = std::make_unique<SharedPixels>(connection_, bytes);
    return pixels_->Ok();
  }

  void Fill(int x, int y, int width, int height, std::uint32_t pixel) {
    const int x0 = std::clamp(x, 0, widthPx_), x1 = std::clamp(x + width, 0, widthPx_);
    const int y0 = std::clamp(y, 0, heightPx_), y1 = std::clamp(y + height, 0, heightPx_);
    for (int row = y0; row < y1; ++row) {
      std::uint32_t* line = pixels_->Pixels() + std::size_t(row) * std::size_t(widthPx_);
      std::fill(line + x0, line + x1, pixel);
    }
  }

  bool Draw() {
    if (!Reserve(FrameBytes())) return false;
    Fill(0, 0, widthPx_, heightPx_, white_);
    Fill(10, 10, widthPx_ - 20, 80, grey_);
    Fill(10, heightPx_ - 34, widthPx_ - 20, 24, grey_);
    const auto width = static_cast<std::uint16_t>(widthPx_);
    const auto height = static_cast<std::uint16_t>(heightPx_);
    xcb_shm_put_image(connection_, window_, gc_, width, height, 0, 0, width, height, 0, 0,
                      screen_->root_depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 1, pixels_->Segment(), 0);
    xcb_flush(connection_);
    marks::Mark("frame presented");
    return true;
  }

  xcb_connection_t* connection_;
  xcb_screen_t* screen_;
  std::uint32_t white_, grey_;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
  floors::CloseAtoms closeAtoms_;
  int widthPx_ = 0, heightPx_ = 0;
  std::unique_ptr<SharedPixels> pixels_;
};

const xcb_visualtype_t* rootVisual(const xcb_screen_t* screen) {
  for (xcb_depth_iterator_t depth = xcb_screen_allowed_depths_iterator(screen); depth.rem != 0;
       xcb_depth_next(&depth)) {
    for (xcb_visualtype_iterator_t visual = xcb_depth_visuals_iterator(depth.data); visual.rem != 0;
         xcb_visualtype_next(&visual)) {
      if (visual.data->visual_id == screen->root_visual) return visual.data;
    }
  }
  return nullptr;
}

// Whether the server's pixmaps of the root depth take 32 bits a pixel, as the frame is laid out.
bool thirtyTwoBitPixels(const xcb_setup_t* setup, std::uint8_t depth) {
  for (xcb_format_iterator_t format = xcb_setup_pixmap_formats_iterator(setup); format.rem != 0;
       xcb_format_next(&format)) {
    if (format.data->depth == depth) return format.data->bits_per_pixel == 32;
  }
  return false;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "vell-xcb-floor: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main() {
  marks::Mark("main");
  const floors::Connection connection(xcb_connect(nullptr, nullptr));
  if (xcb_connection_has_error(connection.get()) != 0) return fail("cannot connect to $DISPLAY");
  xcb_prefetch_extension_data(connection.get(), &xcb_shm_id);
  const xcb_setup_t* setup = xcb_get_setup(connection.get());
  xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
  const xcb_visualtype_t* visual = rootVisual(screen);
  if (visual == nullptr || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR ||
      !thirtyTwoBitPixels(setup, screen->root_depth)) {
    return fail("the root visual is not 24 or 32-bit TrueColor");
  }
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection.get(), &xcb_shm_id);
  if (shm == nullptr || shm->present == 0) return fail("the X server has no MIT-SHM");
  marks::Mark("display connected");
  FloorWindow window(connection.get(), screen, *visual);
  if (const std::string error = window.Create(390, 844); !error.empty()) return fail(error);
  if (const std::string error = window.Run(); !error.empty()) return fail(error);
  return 0;
}
