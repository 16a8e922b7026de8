// vell-floor: the least an xcb window with GL does to show Vell's first screen (white, two grey
// bars drawn with scissored clears), on the libraries vell's own X11 backend paints GL with:
// EGL on the xcb connection (EGL_EXT_platform_xcb) through epoxy, GL 3.3 core, else GLES 3.0.
// The GL floor, for comparing vell forced to GL. Draws once the context is current, then when
// exposed or given a new size, one frame for all the events waiting; waits in
// xcb_wait_for_event in between; exits on WM_DELETE_WINDOW. Writes the same start-up phase
// marks as vell-marked to stderr ("vell-mark <CLOCK_MONOTONIC ns> <phase>").
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/startup/xcb_basics.hpp"
#include "internal/toolkit/marks/marks.hpp"

// From EGL_EXT_platform_xcb, newer than epoxy's copy of the EGL headers.
#ifndef EGL_PLATFORM_XCB_EXT
#define EGL_PLATFORM_XCB_EXT 0x31DC
#define EGL_PLATFORM_XCB_SCREEN_EXT 0x31DE
#endif

namespace {

namespace marks = vell::toolkit::marks;
namespace floors = vell::bench::floors;

std::string eglFailure(const char* doing) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
  return std::string(doing) + " failed (EGL error " + code + ")";
}

bool hasClientExtension(const char* name) {
  const char* all = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (all == nullptr) return false;
  const std::size_t length = std::strlen(name);
  for (const char* at = std::strstr(all, name); at != nullptr; at = std::strstr(at + 1, name)) {
    if ((at == all || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
  }
  return false;
}

// The EGL display on the xcb connection, its context and the window's surface; released in
// the reverse order of their making, before the connection goes.
class Egl {
 public:
  Egl() = default;
  Egl(const Egl&) = delete;
  Egl& operator=(const Egl&) = delete;
  ~Egl() {
    if (display_ == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    eglTerminate(display_);
  }

  // The display and a context for an opaque window: desktop GL 3.3 core, else GLES 3.0.
  std::string Open(xcb_connection_t* connection, int screenNumber) {
    if (!hasClientExtension("EGL_EXT_platform_base") ||
        !hasClientExtension("EGL_EXT_platform_xcb")) {
      return "the EGL library offers no xcb platform (EGL_EXT_platform_xcb)";
    }
    const EGLint platform[] = {EGL_PLATFORM_XCB_SCREEN_EXT, screenNumber, EGL_NONE};
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_XCB_EXT, connection, platform);
    if (display == EGL_NO_DISPLAY) return eglFailure("getting the EGL display");
    if (!eglInitialize(display, nullptr, nullptr)) {
      return eglFailure("initialising the EGL display");
    }
    display_ = display;
    // Attribute lists read as name, value pairs.
    // clang-format off
    const EGLint desktop[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                              EGL_NONE};
    // clang-format on
    const EGLint es[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    for (const EGLenum api : {EGLenum{EGL_OPENGL_API}, EGLenum{EGL_OPENGL_ES_API}}) {
      if (!eglBindAPI(api)) continue;
      const EGLint renderable = api == EGL_OPENGL_API ? EGL_OPENGL_BIT : EGL_OPENGL_ES3_BIT;
      // clang-format off
      const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, renderable,
                               EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                               EGL_DEPTH_SIZE, 0, EGL_STENCIL_SIZE, 0, EGL_NONE};
      // clang-format on
      EGLConfig configs[64];
      EGLint count = 0;
      if (!eglChooseConfig(display_, wanted, configs, 64, &count)) continue;
      for (EGLint i = 0; i < count; ++i) {
        EGLint visual = 0, alphaBits = 0;
        eglGetConfigAttrib(display_, configs[i], EGL_NATIVE_VISUAL_ID, &visual);
        eglGetConfigAttrib(display_, configs[i], EGL_ALPHA_SIZE, &alphaBits);
        // An opaque window: no alpha channel for a compositor to blend.
        if (visual == 0 || alphaBits != 0) continue;
        context_ = eglCreateContext(display_, configs[i], EGL_NO_CONTEXT,
                                    api == EGL_OPENGL_API ? desktop : es);
        if (context_ == EGL_NO_CONTEXT) break;  // the next API
        config_ = configs[i];
        visual_ = static_cast<xcb_visualid_t>(visual);
        return "";
      }
    }
    return "no EGL config gives a GL 3.3 core or GLES 3.0 context on an opaque window";
  }

  xcb_visualid_t Visual() const { return visual_; }

  std::string MakeCurrentOn(xcb_window_t window) {
    xcb_window_t native = window;
    surface_ = eglCreatePlatformWindowSurfaceEXT(display_, config_, &native, nullptr);
    if (surface_ == EGL_NO_SURFACE) return eglFailure("creating the window's EGL surface");
    if (!eglMakeCurrent(display_, surface_, surface_, context_)) {
      return eglFailure("making the context current");
    }
    return "";
  }

  bool Swap() { return eglSwapBuffers(display_, surface_) == EGL_TRUE; }

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLConfig config_ = nullptr;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLSurface surface_ = EGL_NO_SURFACE;
  xcb_visualid_t visual_ = 0;
};

std::uint8_t depthOf(const xcb_screen_t* screen, xcb_visualid_t visual) {
  for (xcb_depth_iterator_t depth = xcb_screen_allowed_depths_iterator(screen); depth.rem != 0;
       xcb_depth_next(&depth)) {
    for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(depth.data); v.rem != 0;
         xcb_visualtype_next(&v)) {
      if (v.data->visual_id == visual) return depth.data->depth;
    }
  }
  return 0;
}

const xcb_screen_t* screenOf(xcb_connection_t* connection, int screenNumber) {
  xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && screen.rem != 0; ++i) xcb_screen_next(&screen);
  return screen.rem != 0 ? screen.data : nullptr;
}

class FloorWindow {
 public:
  FloorWindow(xcb_connection_t* connection, const xcb_screen_t* screen, Egl& egl)
      : connection_(connection), screen_(screen), egl_(egl) {}

  std::string Create(int widthPx, int heightPx) {
    const xcb_visualid_t visual = egl_.Visual();
    const std::uint8_t depth = depthOf(screen_, visual);
    if (depth == 0) return "the EGL config's visual is not on the screen";
    std::uint32_t mask =
        XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_EVENT_MASK;
    std::uint32_t values[5] = {
        XCB_BACK_PIXMAP_NONE,    // the server paints nothing under the frames: no flash
        0,                       // a border of its own: the root's fits no other depth
        XCB_GRAVITY_NORTH_WEST,  // a resize keeps the pixels, exposing only what it adds
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY, 0};
    // A visual other than the root's needs a colormap of its own.
    if (visual != screen_->root_visual) {
      const xcb_colormap_t colormap = xcb_generate_id(connection_);
      xcb_create_colormap(connection_, XCB_COLORMAP_ALLOC_NONE, colormap, screen_->root, visual);
      mask |= XCB_CW_COLORMAP;
      values[4] = colormap;
    }
    window_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, depth, window_, screen_->root, 0, 0,
                      static_cast<std::uint16_t>(widthPx), static_cast<std::uint16_t>(heightPx), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual, mask, values);
    closeAtoms_ = floors::nameWindow(connection_, window_, "Vell floor");
    xcb_map_window(connection_, window_);
    xcb_flush(connection_);
    widthPx_ = widthPx;
    heightPx_ = heightPx;
    marks::Mark("window created");
    if (std::string error = egl_.MakeCurrentOn(window_); !error.empty()) return error;
    marks::Mark("context current");
    return "";
  }

  // Runs the window until it is asked to close; an error text when the connection fails.
  std::string Run() {
    if (!Draw()) return eglFailure("presenting the first frame");
    for (;;) {
      xcb_generic_event_t* event = xcb_wait_for_event(connection_);
      bool drawWanted = false;
      while (event != nullptr) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_EXPOSE) {
          drawWanted = drawWanted || reinterpret_cast<xcb_expose_event_t*>(event)->count == 0;
        } else if (type == XCB_CONFIGURE_NOTIFY) {
          const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
          if (configure->window == window_ &&
              (configure->width != widthPx_ || configure->height != heightPx_)) {
            widthPx_ = configure->width;
            heightPx_ = configure->height;
            drawWanted = true;
          }
        } else if (type == XCB_CLIENT_MESSAGE &&
                   closeAtoms_.AsksToClose(*reinterpret_cast<xcb_client_message_event_t*>(event))) {
          std::free(event);
          return "";
        }
        std::free(event);
        event = xcb_poll_for_event(connection_);
      }
      if (xcb_connection_has_error(connection_) != 0) return "the X connection failed";
      if (drawWanted && !Draw()) return eglFailure("presenting a frame");
    }
  }

 private:
  // Fills a rectangle given from the top-left corner; GL's origin is the bottom-left. A
  // negative size is refused by glScissor, which would leave the last box in place.
  void Fill(int x, int y, int width, int height) const {
    glScissor(x, heightPx_ - y - height, std::max(width, 0), std::max(height, 0));
    glClear(GL_COLOR_BUFFER_BIT);
  }

  bool Draw() {
    glViewport(0, 0, widthPx_, heightPx_);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glClearColor(230 / 255.0f, 230 / 255.0f, 230 / 255.0f, 1);
    Fill(10, 10, widthPx_ - 20, 80);
    Fill(10, heightPx_ - 34, widthPx_ - 20, 24);
    if (!egl_.Swap()) return false;
    marks::Mark("frame presented");
    return true;
  }

  xcb_connection_t* connection_;
  const xcb_screen_t* screen_;
  Egl& egl_;
  xcb_window_t window_ = 0;
  floors::CloseAtoms closeAtoms_;
  int widthPx_ = 0, heightPx_ = 0;
};

int fail(const std::string& message) {
  std::fprintf(stderr, "vell-floor: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main() {
  marks::Mark("main");
  int screenNumber = 0;
  // Declared first, so that EGL lets go of the connection before it closes.
  const floors::Connection connection(xcb_connect(nullptr, &screenNumber));
  if (xcb_connection_has_error(connection.get()) != 0) return fail("cannot connect to $DISPLAY");
  const xcb_screen_t* screen = screenOf(connection.get(), screenNumber);
  if (screen == nullptr) return fail("no screen " + std::to_string(screenNumber) + " on $DISPLAY");
  marks::Mark("display connected");
  Egl egl;
  if (const std::string error = egl.Open(connection.get(), screenNumber); !error.empty()) {
    return fail(error);
  }
  FloorWindow window(connection.get(), screen, egl);
  if (const std::string error = window.Create(390, 844); !error.empty()) return fail(error);
  if (const std::string error = window.Run(); !error.empty()) return fail(error);
  return 0;
}
