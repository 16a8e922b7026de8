// Offscreen rendering: an EGL context on Mesa's surfaceless platform (no display needed),
// a framebuffer object of a fixed size, and read-back to a non-premultiplied image.
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "internal/toolkit/gpu/gl_objects.hpp"
#include "internal/toolkit/gpu/gpu.hpp"

namespace vell::toolkit::gpu {
namespace {

// The surfaceless display is one per process and stays initialised until the process ends:
// terminating it would pull it from under every other Offscreen, and unloads Mesa's driver,
// which costs a reload next time and leaves the driver's allocations behind.
Result<EGLDisplay> SurfacelessDisplay() {
  static const Result<EGLDisplay> display = []() -> Result<EGLDisplay> {
    // The EXT entry point: libepoxy resolves the core one only once a display exists.
    EGLDisplay d =
        eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) return Error{"EGL: no surfaceless display"};
    if (eglInitialize(d, nullptr, nullptr) != EGL_TRUE) {
      return Error{"EGL: cannot initialise the surfaceless display"};
    }
    return d;
  }();
  return display;
}

std::string EglError(const char* what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
  return std::string("EGL: ") + what + " (error " + code + ")";
}

}  // namespace

struct Offscreen::Impl {
  // Declared in the order they are made, so the GL objects and the painter go before the
  // context they live in.
  struct Context {
    EGLDisplay Display = EGL_NO_DISPLAY;
    EGLContext Handle = EGL_NO_CONTEXT;
    EGLenum Api = EGL_OPENGL_API;
    // EGL binds and releases contexts of the thread's current API, so each call sets it.
    ~Context() {
      if (Handle != EGL_NO_CONTEXT) {
        eglBindAPI(Api);
        eglMakeCurrent(Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(Display, Handle);
      }
    }
    void MakeCurrent() const {
      eglBindAPI(Api);
      eglMakeCurrent(Display, EGL_NO_SURFACE, EGL_NO_SURFACE, Handle);
    }
  };

  ~Impl() {
    context.MakeCurrent();  // GL objects are deleted in this context
    painter.reset();
    framebuffer = GlFramebuffer();
    colorBuffer = GlRenderbuffer();
  }

  Context context;
  int widthPx = 0, heightPx = 0;
  GlRenderbuffer colorBuffer;
  GlFramebuffer framebuffer;
  std::unique_ptr<Painter> painter;
  std::vector<std::uint8_t> rowScratch;
};

Offscreen::Offscreen() : impl_(std::make_unique<Impl>()) {}

Offscreen::~Offscreen() = default;

Result<std::unique_ptr<Offscreen>> Offscreen::Create(int widthPx, int heightPx, GlApi api) {
  if (widthPx <= 0 || heightPx <= 0) return Error{"offscreen: size must be positive"};
  std::unique_ptr<Offscreen> self(new Offscreen());
  Impl& impl = *self->impl_;
  impl.widthPx = widthPx;
  impl.heightPx = heightPx;

  auto display = SurfacelessDisplay();
  if (!display.Ok()) return Error{display.ErrorText()};
  impl.context.Display = display.Value();
  const bool desktop = api == GlApi::Desktop;
  impl.context.Api = desktop ? EGL_OPENGL_API : EGL_OPENGL_ES_API;
  if (eglBindAPI(impl.context.Api) != EGL_TRUE) return Error{EglError("GL API unavailable")};

  // Drawing goes to our own framebuffer object, so the config only has to allow the API;
  // the surface type defaults to windows, which a surfaceless display has none of.
  const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE,
                                     desktop ? EGL_OPENGL_BIT : EGL_OPENGL_ES3_BIT,
                                     EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configCount = 0;
  if (eglChooseConfig(impl.context.Display, configAttributes, &config, 1, &configCount) !=
          EGL_TRUE ||
      configCount == 0) {
    return Error{EglError("no config for the GL API")};
  }
  const EGLint desktopAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                      3,
                                      EGL_CONTEXT_MINOR_VERSION,
                                      3,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                      EGL_NONE};
  const EGLint esAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                 EGL_NONE};
  const EGLint* contextAttributes = desktop ? desktopAttributes : esAttributes;
  impl.context.Handle =
      eglCreateContext(impl.context.Display, config, EGL_NO_CONTEXT, contextAttributes);
  if (impl.context.Handle == EGL_NO_CONTEXT)
    return Error{EglError("cannot create a GL 3.3 core / GLES 3.0 context")};
  if (eglMakeCurrent(impl.context.Display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl.context.Handle) !=
      EGL_TRUE) {
    return Error{EglError("cannot make the context current without a surface")};
  }

  impl.colorBuffer = MakeRenderbuffer();
  glBindRenderbuffer(GL_RENDERBUFFER, impl.colorBuffer.Id());
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, widthPx, heightPx);
  impl.framebuffer = MakeFramebuffer();
  glBindFramebuffer(GL_FRAMEBUFFER, impl.framebuffer.Id());
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                            impl.colorBuffer.Id());
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    return Error{"offscreen: framebuffer incomplete"};
  }
  impl.painter = std::make_unique<Painter>();
  CheckGl("offscreen setup");
  return self;
}

Painter& Offscreen::GetPainter() { return *impl_->painter; }

image::Image Offscreen::Render(const ops::OpList& list, ops::Color background) {
  Impl& impl = *impl_;
  impl.context.MakeCurrent();
  glBindFramebuffer(GL_FRAMEBUFFER, impl.framebuffer.Id());
  impl.painter->Paint(list, impl.widthPx, impl.heightPx, background);

  image::Image img = image::Image::Blank(impl.widthPx, impl.heightPx);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, impl.widthPx, impl.heightPx, GL_RGBA, GL_UNSIGNED_BYTE, img.Pixels.data());
  CheckGl("offscreen read-back");

  // GL's first row is the bottom one.
  const std::size_t rowBytes = static_cast<std::size_t>(img.Stride);
  impl.rowScratch.resize(rowBytes);
  for (int top = 0, bottom = img.Height - 1; top < bottom; ++top, --bottom) {
    std::memcpy(impl.rowScratch.data(), img.At(0, top), rowBytes);
    std::memcpy(img.At(0, top), img.At(0, bottom), rowBytes);
    std::memcpy(img.At(0, bottom), impl.rowScratch.data(), rowBytes);
  }
  image::Unpremultiply(img);
  return img;
}

}  // namespace vell::toolkit::gpu
