// The GL surface: a GL context on the window, the GL painter, and a buffer swap to present.
// Used where the machine has a GPU whose GL is not a software rasteriser, or where a program
// asks for GL.
#include <epoxy/gl.h>

#include <cstring>
#include <exception>
#include <string>

#include "internal/toolkit/gpu/gpu.hpp"
#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/window/surface.hpp"

namespace vell::toolkit::window {
namespace {

struct GlContextDeleter {
  void operator()(void* context) const { SDL_GL_DeleteContext(context); }
};
using GlContext = std::unique_ptr<void, GlContextDeleter>;

class GlSurface final : public Surface {
 public:
  GlSurface(SDL_Window* window, GlContext context)
      : window_(window), context_(std::move(context)), painter_(std::make_unique<gpu::Painter>()) {}
  // The painter's GL objects go while their context is current.
  ~GlSurface() override { painter_.reset(); }

  frame::Point SizePx() const override {
    int widthPx = 0, heightPx = 0;
    SDL_GL_GetDrawableSize(window_, &widthPx, &heightPx);
    return {widthPx, heightPx};
  }

  // An error when the painter cannot draw in this context (its shaders do not build).
  std::string Paint(const ops::OpList& list) override {
    const frame::Point sizePx = SizePx();
    try {
      painter_->Paint(list, static_cast<int>(sizePx.X), static_cast<int>(sizePx.Y));
    } catch (const std::exception& e) {
      return std::string("setting up the painter: ") + e.what();
    }
    return "";
  }

  void Present() override {
    SDL_GL_SwapWindow(window_);
    marks::Mark("frame presented");
  }

  // The first frame, shown before any content (only the background), needs neither the
  // shaders nor the driver's code for them: they are made once it is on screen, while the
  // window task makes the next one.
  std::string AfterFirstFrame() override {
    const frame::Point sizePx = SizePx();
    try {
      painter_->Prepare(static_cast<int>(sizePx.X), static_cast<int>(sizePx.Y));
    } catch (const std::exception& e) {
      return std::string("setting up the painter: ") + e.what();
    }
    marks::Mark("shaders compiled");
    return "";
  }

 private:
  SDL_Window* window_;
  GlContext context_;
  std::unique_ptr<gpu::Painter> painter_;
};

// Drivers that rasterise on the CPU behind the GL interface.
bool isSoftwareRenderer(const char* renderer) {
  if (renderer == nullptr) return false;
  for (const char* name : {"llvmpipe", "softpipe", "swrast"}) {
    if (std::strstr(renderer, name) != nullptr) return true;
  }
  return false;
}

}  // namespace

// Desktop GL 3.3 core first; GLES 3.0 (through EGL where there is no GLX) where that is all
// there is. The pixel format is chosen with the window, so each attempt makes its own
// window. The first failure is the one reported.
Result<SurfaceWindow> OpenGlWindow(const WindowRequest& request, bool& softwareRenderer) {
  const Uint32 flags =
      SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
  struct Profile {
    int mask, major, minor;
  };
  std::string err;
  for (const Profile profile :
       {Profile{SDL_GL_CONTEXT_PROFILE_CORE, 3, 3}, Profile{SDL_GL_CONTEXT_PROFILE_ES, 3, 0}}) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, profile.mask);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, profile.major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, profile.minor);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SdlWindow window(SDL_CreateWindow(request.Title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      request.WidthPx, request.HeightPx, flags));
    if (!window) {
      err = err.empty() ? SdlError("creating the window") : err;
      continue;
    }
    marks::Mark("window created");
    GlContext context(SDL_GL_CreateContext(window.get()));
    if (context) {
      marks::Mark("context current");
      softwareRenderer =
          isSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
      auto surface = std::make_unique<GlSurface>(window.get(), std::move(context));
      marks::Mark("surface ready");
      return SurfaceWindow{std::move(window), std::move(surface)};
    }
    err = err.empty() ? SdlError("creating the GL context") : err;
  }
  return Error{err};
}

}  // namespace vell::toolkit::window
