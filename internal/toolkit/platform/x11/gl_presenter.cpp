// GL frames on X11: EGL on the xcb connection (EGL_EXT_platform_xcb), through epoxy, painted by
// the GL painter. Desktop GL 3.3 core first, GLES 3.0 where that is all there is.
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "internal/toolkit/gpu/gpu.hpp"
#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/platform/x11/presenter.hpp"

// From EGL_EXT_platform_xcb, newer than epoxy's copy of the EGL headers.
#ifndef EGL_PLATFORM_XCB_EXT
#define EGL_PLATFORM_XCB_EXT 0x31DC
// Key of the display attribute whose value is a screen number. It shares the guard above because
// headers that know the extension define both names.
#define EGL_PLATFORM_XCB_SCREEN_EXT 0x31DE
#endif

namespace vell::toolkit::platform::x11 {

// What ChooseGlConfig settles before there is a window: an initialised display, a config, the API
// it was found under, and a context already made for it. It is held by shared_ptr, and the
// presenter keeps a share, so the display outlives the presenter's surface and context.
struct GlConfig {
  EGLDisplay Display = EGL_NO_DISPLAY;
  EGLConfig Config = nullptr;
  EGLint Api = EGL_OPENGL_API;
  xcb_visualid_t VisualId = 0;
  // Owned here only until NewGlPresenter takes it out; EGL_NO_CONTEXT from then on, so one config
  // serves one presenter.
  EGLContext Context = EGL_NO_CONTEXT;
  // The context goes first, while its display is still initialised. Both tests matter: a config
  // given up halfway through ChooseGlConfig has no context, and may have no display.
  ~GlConfig() {
    if (Context != EGL_NO_CONTEXT) eglDestroyContext(Display, Context);
    if (Display != EGL_NO_DISPLAY) eglTerminate(Display);
  }
};

namespace {

// Builds lines such as "GL on EGL: getting the display failed (EGL error 0x3008)". Reading the
// code also resets it to EGL_SUCCESS, so a second call for the same failure would report 0x3000.
std::string eglError(const char* doing) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
  return std::string("GL on EGL: ") + doing + " failed (EGL error " + code + ")";
}

// EGL wants the screen as a number while the connection holds a pointer, so the setup's screens
// are counted until the pointers match. The second screen gives 1; no match gives 0, the first
// screen.
int screenNumber(const Connection& connection) {
  int number = 0;
  for (xcb_screen_iterator_t s = xcb_setup_roots_iterator(xcb_get_setup(connection.Get()));
       s.rem > 0; xcb_screen_next(&s), ++number) {
    if (s.data == connection.Screen()) return number;
  }
  return 0;
}

// Looks for the names of Mesa's software rasterisers anywhere in the string, since versions and
// CPU details follow them. A null string, which glGetString returns on an error, counts as
// hardware.
bool isSoftwareRenderer(const char* renderer) {
  if (renderer == nullptr) return false;
  for (const char* name : {"llvmpipe", "softpipe", "swrast"}) {
    if (std::strstr(renderer, name) != nullptr) return true;
  }
  return false;
}

// Owns the surface and the context. No method makes the context current: they all rely on
// NewGlPresenter having done so on this thread, and on it staying so until the destructor.
class GlPresenter final : public Presenter {
 public:
  GlPresenter(std::shared_ptr<GlConfig> config, EGLSurface surface, EGLContext context)
      : config_(std::move(config)), surface_(surface), context_(context),
        painter_(std::make_unique<gpu::Painter>()) {}
  ~GlPresenter() override {
    painter_.reset();  // its GL objects go while the context is current
    eglMakeCurrent(config_->Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(config_->Display, surface_);
    eglDestroyContext(config_->Display, context_);
  }

  // Draws into the back buffer, which is not seen until Present swaps it. An exception from the
  // painter becomes the returned text; an empty text means success.
  std::string Paint(const ops::OpList& list, frame::Point sizePx) override {
    sizePx_ = sizePx;
    try {
      painter_->Paint(list, static_cast<int>(sizePx.X), static_cast<int>(sizePx.Y));
    } catch (const std::exception& e) {
      return std::string("setting up the painter: ") + e.what();
    }
    return "";
  }

  void Present() override {
    eglSwapBuffers(config_->Display, surface_);
    marks::Mark("frame presented");
  }

  // The first frame needs neither the shaders nor the driver's code for them.
  std::string AfterFirstFrame() override {
    // Uses the size of the last Paint, so it belongs after one; before that sizePx_ is 1 by 1.
    try {
      painter_->Prepare(static_cast<int>(sizePx_.X), static_cast<int>(sizePx_.Y));
    } catch (const std::exception& e) {
      return std::string("setting up the painter: ") + e.what();
    }
    marks::Mark("shaders compiled");
    return "";
  }

 private:
  std::shared_ptr<GlConfig> config_;
  EGLSurface surface_;
  EGLContext context_;
  std::unique_ptr<gpu::Painter> painter_;
  frame::Point sizePx_{1, 1};
};

}  // namespace

Result<std::shared_ptr<GlConfig>> ChooseGlConfig(const Connection& connection) {
  // Asked without a display, these are the library's client extensions, which can be read before
  // any display exists. The test has to come first, because epoxy aborts the process when an entry
  // point that nobody provides is called.
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base") ||
      !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_xcb")) {
    return Error{"GL on EGL: the EGL library offers no xcb platform (EGL_EXT_platform_xcb)"};
  }
  auto config = std::make_shared<GlConfig>();
  const EGLint attributes[] = {EGL_PLATFORM_XCB_SCREEN_EXT, screenNumber(connection), EGL_NONE};
  // The extension's entry point: the core one needs EGL 1.5, known only once a display is.
  config->Display = eglGetPlatformDisplayEXT(EGL_PLATFORM_XCB_EXT, connection.Get(), attributes);
  if (config->Display == EGL_NO_DISPLAY) return Error{eglError("getting the display")};
  EGLint major = 0, minor = 0;
  if (!eglInitialize(config->Display, &major, &minor)) {
    // Cleared so that ~GlConfig does not terminate a display that was never initialised.
    config->Display = EGL_NO_DISPLAY;
    return Error{eglError("initialising the display")};
  }
  // The context is made with the config: a desktop GL older than 3.3 turns to GLES here.
  const EGLint desktop[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                            EGL_NONE};
  const EGLint es[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  // Returned if no config passes the filter below. A failed context replaces it, and a GLES
  // failure replaces the desktop one, so the last context error is what the caller reads.
  std::string err = "GL on EGL: no config draws into an opaque window of 8 bits a channel";
  for (const EGLint api : {EGL_OPENGL_API, EGL_OPENGL_ES_API}) {
    // eglCreateContext makes a context of whichever API is bound, so this has to precede it. A
    // library without this API just moves on to the next.
    if (!eglBindAPI(static_cast<EGLenum>(api))) continue;
    const EGLint renderable = api == EGL_OPENGL_API ? EGL_OPENGL_BIT : EGL_OPENGL_ES3_BIT;
    // Sizes are minimums, so configs with an alpha channel match too and are sorted out in the
    // loop. Depth and stencil of 0 put the configs without those buffers ahead of otherwise equal
    // ones.
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, renderable,
                             EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                             EGL_DEPTH_SIZE, 0, EGL_STENCIL_SIZE, 0, EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    if (!eglChooseConfig(config->Display, wanted, configs, 64, &count)) continue;
    for (EGLint i = 0; i < count; ++i) {
      EGLint visual = 0, alpha = 0;
      eglGetConfigAttrib(config->Display, configs[i], EGL_NATIVE_VISUAL_ID, &visual);
      eglGetConfigAttrib(config->Display, configs[i], EGL_ALPHA_SIZE, &alpha);
      // An opaque window: no alpha channel for a compositor to blend.
      if (visual == 0 || alpha != 0) continue;
      EGLContext context = eglCreateContext(config->Display, configs[i], EGL_NO_CONTEXT,
                                            api == EGL_OPENGL_API ? desktop : es);
      if (context == EGL_NO_CONTEXT) {
        err = eglError(api == EGL_OPENGL_API ? "creating a GL 3.3 context" : "creating a GLES 3.0 context");
        // One refusal is taken to hold for the whole API, as it does when the driver's version is
        // too old; the remaining configs are not tried.
        break;  // the next API
      }
      config->Config = configs[i];
      config->Api = api;
      config->VisualId = static_cast<xcb_visualid_t>(visual);
      config->Context = context;
      return config;
    }
  }
  return Error{err};
}

// The window has to be created with this visual: EGL refuses a surface for a window whose visual
// does not match the config.
xcb_visualid_t VisualFor(const GlConfig& config) { return config.VisualId; }

Result<std::unique_ptr<Presenter>> NewGlPresenter(const Connection& connection,
                                                  xcb_window_t window,
                                                  std::shared_ptr<GlConfig> config,
                                                  bool& softwareRenderer) {
  (void)connection;
  // The bound API is state of the thread, not of the config, so it is set again here.
  eglBindAPI(static_cast<EGLenum>(config->Api));
  // The presenter takes the context over.
  EGLContext context = std::exchange(config->Context, EGL_NO_CONTEXT);
  // The xcb platform takes a pointer to the window id, where eglCreateWindowSurface takes the id
  // itself.
  xcb_window_t native = window;
  EGLSurface surface =
      eglCreatePlatformWindowSurfaceEXT(config->Display, config->Config, &native, nullptr);
  if (surface == EGL_NO_SURFACE) {
    // The config has already given the context up, so its destructor will not free it on the
    // failure paths.
    eglDestroyContext(config->Display, context);
    return Error{eglError("creating the window's surface")};
  }
  if (!eglMakeCurrent(config->Display, surface, surface, context)) {
    eglDestroySurface(config->Display, surface);
    eglDestroyContext(config->Display, context);
    return Error{eglError("making the context current")};
  }
  marks::Mark("context current");
  // glGetString needs the current context, so this cannot move above eglMakeCurrent. On the
  // failure paths the caller's flag keeps its value.
  softwareRenderer = isSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  std::unique_ptr<Presenter> presenter =
      std::make_unique<GlPresenter>(std::move(config), surface, context);
  return presenter;
}

}  // namespace vell::toolkit::platform::x11
