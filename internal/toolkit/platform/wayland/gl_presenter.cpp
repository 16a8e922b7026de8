// EGL on the Wayland connection, wayland-egl windows, and the GL painter.
#include "internal/toolkit/platform/wayland/gl_presenter.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <wayland-egl.h>

#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "internal/toolkit/gpu/gpu.hpp"
#include "internal/toolkit/marks/marks.hpp"

namespace vell::toolkit::platform::wayland {

class GlContext {
 public:
  GlContext() = default;
  ~GlContext() {
    if (display_ == EGL_NO_DISPLAY) return;
    // The painter's GL objects go while their context is current.
    if (painter_ != nullptr && eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
      painter_.reset();
    }
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    eglTerminate(display_);
  }
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // An error text.
  std::string Make(wl_display* wayland) {
    // EGL 1.4's extension names: libepoxy tells EGL 1.5 only once a display is made.
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base") ||
        !(epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_KHR_platform_wayland") ||
          epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_wayland"))) {
      return "creating the GL context: EGL has no Wayland platform";
    }
    display_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_WAYLAND_KHR, wayland, nullptr);
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) {
      display_ = EGL_NO_DISPLAY;
      return "creating the GL context: no EGL display on the compositor's connection";
    }
    struct Api {
      EGLenum Api;
      EGLint RenderableBit;
      EGLint Attributes[7];
    };
    // Desktop GL 3.3 core first; GLES 3.0 where that is all there is.
    const Api apis[] = {
        {EGL_OPENGL_API,
         EGL_OPENGL_BIT,
         {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
          EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE}},
        {EGL_OPENGL_ES_API, EGL_OPENGL_ES3_BIT, {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE}},
    };
    // With an alpha channel: llvmpipe blends into RGBA8 exactly as the CPU painter does, into
    // XRGB8888 a level off here and there. The window's opaque region keeps it opaque.
    for (const Api& api : apis) {
      const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                         EGL_WINDOW_BIT,
                                         EGL_RENDERABLE_TYPE,
                                         api.RenderableBit,
                                         EGL_RED_SIZE,
                                         8,
                                         EGL_GREEN_SIZE,
                                         8,
                                         EGL_BLUE_SIZE,
                                         8,
                                         EGL_ALPHA_SIZE,
                                         8,
                                         EGL_NONE};
      EGLint count = 0;
      if (!eglBindAPI(api.Api) ||
          !eglChooseConfig(display_, configAttributes, &config_, 1, &count) || count < 1) {
        continue;
      }
      context_ = eglCreateContext(display_, config_, EGL_NO_CONTEXT, api.Attributes);
      if (context_ != EGL_NO_CONTEXT) break;
    }
    if (context_ == EGL_NO_CONTEXT) {
      return "creating the GL context: neither GL 3.3 core nor GLES 3.0";
    }
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
      return "creating the GL context: it cannot be made current";
    }
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    for (const char* name : {"llvmpipe", "softpipe", "swrast"}) {
      if (renderer != nullptr && std::strstr(renderer, name) != nullptr) software_ = true;
    }
    painter_ = std::make_unique<gpu::Painter>();
    marks::Mark("context current");
    return "";
  }

  EGLDisplay Display() const { return display_; }
  EGLConfig Config() const { return config_; }
  EGLContext Context() const { return context_; }
  gpu::Painter& Painter() { return *painter_; }
  bool Software() const { return software_; }

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLConfig config_ = nullptr;
  EGLContext context_ = EGL_NO_CONTEXT;
  std::unique_ptr<gpu::Painter> painter_;
  bool software_ = false;
};

namespace {

class GlPresenter final : public Presenter {
 public:
  GlPresenter(std::shared_ptr<GlContext> context, wl_surface* surface)
      : context_(std::move(context)), wlSurface_(surface) {}
  ~GlPresenter() override {
    if (surface_ != EGL_NO_SURFACE) {
      eglMakeCurrent(context_->Display(), EGL_NO_SURFACE, EGL_NO_SURFACE, context_->Context());
      eglDestroySurface(context_->Display(), surface_);
    }
    if (window_ != nullptr) wl_egl_window_destroy(window_);
  }

  // Made at the first frame's size: a window surface made before it, or made current before
  // it, gets buffers of its first size (Mesa's software path presents the first frame in them).
  std::string make(int widthPx, int heightPx) {
    window_ = wl_egl_window_create(wlSurface_, widthPx, heightPx);
    if (window_ == nullptr) return "creating the GL surface: wl_egl_window_create failed";
    surface_ = eglCreatePlatformWindowSurfaceEXT(context_->Display(), context_->Config(), window_,
                                                 nullptr);
    if (surface_ == EGL_NO_SURFACE) return "creating the GL surface: eglCreateWindowSurface failed";
    if (!makeCurrent()) return "creating the GL surface: it cannot be made current";
    // The compositor's frame callbacks pace the window; EGL is not to wait for them itself.
    eglSwapInterval(context_->Display(), 0);
    widthPx_ = widthPx;
    heightPx_ = heightPx;
    return "";
  }

  std::string Paint(const ops::OpList& list, frame::Point sizePx, ops::Color background) override {
    const int widthPx = static_cast<int>(sizePx.X), heightPx = static_cast<int>(sizePx.Y);
    if (window_ == nullptr) {
      if (std::string err = make(widthPx, heightPx); !err.empty()) return err;
    } else if (widthPx != widthPx_ || heightPx != heightPx_) {
      wl_egl_window_resize(window_, widthPx, heightPx, 0, 0);
      widthPx_ = widthPx;
      heightPx_ = heightPx;
    }
    if (!makeCurrent()) return "painting with GL: the surface cannot be made current";
    try {
      context_->Painter().Paint(list, widthPx, heightPx, background);
    } catch (const std::exception& e) {
      return std::string("setting up the painter: ") + e.what();
    }
    painted_ = true;
    return "";
  }

  // eglSwapBuffers attaches, damages and commits the surface itself: what is to go with the
  // frame is asked for before it.
  bool Commit(const std::function<void()>& beforeCommit) override {
    if (!std::exchange(painted_, false) || !makeCurrent()) return false;
    if (beforeCommit) beforeCommit();
    eglSwapBuffers(context_->Display(), surface_);
    return true;
  }

  // The first frame needs neither the shaders nor the driver's code for them: they are made
  // once it is on screen.
  std::string AfterFirstFrame() override {
    if (surface_ == EGL_NO_SURFACE || !makeCurrent()) return "";
    try {
      context_->Painter().Prepare(widthPx_, heightPx_);
    } catch (const std::exception& e) {
      return std::string("setting up the painter: ") + e.what();
    }
    marks::Mark("shaders compiled");
    return "";
  }

 private:
  bool makeCurrent() {
    return eglMakeCurrent(context_->Display(), surface_, surface_, context_->Context()) == EGL_TRUE;
  }

  std::shared_ptr<GlContext> context_;
  wl_surface* wlSurface_;
  wl_egl_window* window_ = nullptr;
  EGLSurface surface_ = EGL_NO_SURFACE;
  int widthPx_ = 1, heightPx_ = 1;
  bool painted_ = false;
};

}  // namespace

Result<std::shared_ptr<GlContext>> MakeGlContext(wl_display* display) {
  auto context = std::make_shared<GlContext>();
  if (std::string err = context->Make(display); !err.empty()) return Error{err};
  return context;
}

bool SoftwareRenderer(const GlContext& context) { return context.Software(); }

Result<std::unique_ptr<Presenter>> MakeGlPresenter(std::shared_ptr<GlContext> context,
                                                   wl_surface* surface) {
  return std::unique_ptr<Presenter>(std::make_unique<GlPresenter>(std::move(context), surface));
}

}  // namespace vell::toolkit::platform::wayland
