// The driver warm-up: the painter's program built once in a throw-away EGL context on a
// helper thread, while the main thread is still making its window.
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <malloc.h>

#include <cstring>
#include <exception>

#include "internal/toolkit/gpu/gl_objects.hpp"
#include "internal/toolkit/gpu/gpu.hpp"
#include "internal/toolkit/marks/marks.hpp"

namespace vell::toolkit::gpu {
namespace {

constexpr int kSizePx = 16;

// Mesa's software device: the same driver as a window's context on a machine without a GPU,
// and a display of its own, so terminating it takes nothing from any Offscreen.
EGLDisplay softwareDisplay() {
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_enumeration") ||
      !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_device")) {
    return EGL_NO_DISPLAY;
  }
  EGLDeviceEXT devices[8];
  EGLint count = 0;
  if (eglQueryDevicesEXT(8, devices, &count) != EGL_TRUE) return EGL_NO_DISPLAY;
  for (EGLint i = 0; i < count; ++i) {
    const char* extensions = eglQueryDeviceStringEXT(devices[i], EGL_EXTENSIONS);
    if (extensions != nullptr && std::strstr(extensions, "EGL_MESA_device_software") != nullptr) {
      return eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
    }
  }
  return EGL_NO_DISPLAY;
}

// Declared in the order they are made, so each goes before what it lives in.
struct Display {
  EGLDisplay Handle = EGL_NO_DISPLAY;
  ~Display() {
    if (Handle != EGL_NO_DISPLAY) eglTerminate(Handle);
  }
};
struct Context {
  EGLDisplay Display = EGL_NO_DISPLAY;
  EGLContext Handle = EGL_NO_CONTEXT;
  ~Context() {
    if (Handle != EGL_NO_CONTEXT) {
      eglMakeCurrent(Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(Display, Handle);
      eglReleaseThread();
    }
  }
};

// Builds the program and draws with it, then holds the context until `finish`: Mesa frees
// its compiler state (one for every context) once no context holds it.
void warmUp(std::atomic<bool>& built, const std::future<void>& finish) {
  Display display;
  display.Handle = softwareDisplay();
  if (display.Handle == EGL_NO_DISPLAY) return;
  if (eglInitialize(display.Handle, nullptr, nullptr) != EGL_TRUE) {
    display.Handle = EGL_NO_DISPLAY;
    return;
  }
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return;
  const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configCount = 0;
  if (eglChooseConfig(display.Handle, configAttributes, &config, 1, &configCount) != EGL_TRUE ||
      configCount == 0) {
    return;
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                      3,
                                      EGL_CONTEXT_MINOR_VERSION,
                                      3,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                      EGL_NONE};
  Context context;
  context.Display = display.Handle;
  context.Handle = eglCreateContext(display.Handle, config, EGL_NO_CONTEXT, contextAttributes);
  if (context.Handle == EGL_NO_CONTEXT ||
      eglMakeCurrent(display.Handle, EGL_NO_SURFACE, EGL_NO_SURFACE, context.Handle) != EGL_TRUE) {
    return;
  }
  {
    GlRenderbuffer colorBuffer = MakeRenderbuffer();
    glBindRenderbuffer(GL_RENDERBUFFER, colorBuffer.Id());
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSizePx, kSizePx);
    GlFramebuffer framebuffer = MakeFramebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.Id());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              colorBuffer.Id());
    try {
      Painter painter;
      painter.BuildShaders(CompilerState::Keep);
      built.store(true, std::memory_order_release);
      painter.Prepare(kSizePx, kSizePx);
      glFinish();
    } catch (const std::exception&) {
      return;  // the window's painter reports what fails
    }
  }
  marks::Mark("driver warmed");
  finish.wait();
}

}  // namespace

DriverWarmUp::DriverWarmUp() {
  thread_ = std::thread([this, finish = finish_.get_future()] {
    warmUp(built_, finish);
    // The compiler state freed lay among live blocks: give its pages back.
#ifdef __GLIBC__
    malloc_trim(0);
#endif
  });
}

void DriverWarmUp::Finish() {
  if (!finished_) {
    finished_ = true;
    finish_.set_value();
  }
}

DriverWarmUp::~DriverWarmUp() {
  Finish();
  thread_.join();
}

}  // namespace vell::toolkit::gpu
