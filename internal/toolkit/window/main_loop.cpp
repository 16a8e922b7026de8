// The toolkit's main loop on the process's main thread: owns SDL, the native window, its GL
// context and the painter; turns SDL events into window events and paints submitted frames.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "internal/toolkit/gpu/gpu.hpp"
#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/result/result.hpp"
#include "internal/toolkit/window/platform.hpp"
#include "internal/toolkit/window/window.hpp"
#include "internal/toolkit/window/window_state.hpp"

namespace vell::toolkit::window {
namespace {

// How long the main loop waits for the frame of a new size before it goes back to SDL's
// events: past the window's hold for new content (kFrameHold), plus a frame's drawing.
constexpr std::chrono::milliseconds kExpectedFrameWait{10};

// Registered once SDL is up; the waker pushes it to end the main loop's wait.
Uint32 wakeEventType = 0;

void ringMainLoop() {
  SDL_Event event{};
  event.type = wakeEventType;
  SDL_PushEvent(&event);
}

void onDisplayLost(const std::string& err) { Mailbox::Get().Abandon(err); }

std::string sdlError(const char* doing) { return std::string(doing) + ": " + SDL_GetError(); }

// Window size in pixels: Dp × pixels per Dp in double precision, halves away from zero.
int toWindowPx(float dp, float pxPerDp) {
  if (pxPerDp == 0) {
    pxPerDp = 1;
  }
  const long long px = std::llround(static_cast<double>(dp) * static_cast<double>(pxPerDp));
  return static_cast<int>(std::clamp<long long>(px, 1, 16384));
}

struct SdlWindowDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
using SdlWindow = std::unique_ptr<SDL_Window, SdlWindowDeleter>;

struct GlContextDeleter {
  void operator()(void* context) const { SDL_GL_DeleteContext(context); }
};
using GlContext = std::unique_ptr<void, GlContextDeleter>;

struct Surface {
  SdlWindow window;
  GlContext context;
};

// Desktop GL 3.3 core first; GLES 3.0 (through EGL where there is no GLX) where that is all
// there is. The pixel format is chosen with the window, so each attempt makes its own
// window. The first failure is the one reported.
Result<Surface> createSurface(const Title& title, int widthPx, int heightPx) {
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
    SdlWindow window(SDL_CreateWindow(title.Text.c_str(), SDL_WINDOWPOS_CENTERED,
                                      SDL_WINDOWPOS_CENTERED, widthPx, heightPx, flags));
    if (!window) {
      err = err.empty() ? sdlError("creating the window") : err;
      continue;
    }
    marks::Mark("window created");
    GlContext context(SDL_GL_CreateContext(window.get()));
    if (context) {
      marks::Mark("context current");
      return Surface{std::move(window), std::move(context)};
    }
    err = err.empty() ? sdlError("creating the GL context") : err;
  }
  return Error{err};
}

// The native side of one window; main thread only.
class NativeWindow {
 public:
  static Result<std::unique_ptr<NativeWindow>> Open(const Title& title, const Size& size) {
    Result<Surface> surface =
        createSurface(title, toWindowPx(size.WidthDp, 1), toWindowPx(size.HeightDp, 1));
    if (!surface) {
      return Error{surface.ErrorText()};
    }
    std::unique_ptr<NativeWindow> native(new NativeWindow(std::move(surface).Value()));
    native->painter_ = std::make_unique<gpu::Painter>();
    native->pxPerDp_ = native->findPxPerDp();
    native->Resize(size);
    // Centred for the size it ends up with, not the one it was made with.
    SDL_SetWindowPosition(native->surface_.window.get(), SDL_WINDOWPOS_CENTERED,
                          SDL_WINDOWPOS_CENTERED);
    SDL_ShowWindow(native->surface_.window.get());
    return native;
  }

  Uint32 ID() const { return SDL_GetWindowID(surface_.window.get()); }
  SDL_Window* Sdl() const { return surface_.window.get(); }
  float PxPerDp() const { return pxPerDp_; }

  frame::Point DrawableSize() const {
    int widthPx = 0, heightPx = 0;
    SDL_GL_GetDrawableSize(surface_.window.get(), &widthPx, &heightPx);
    return {widthPx, heightPx};
  }

  void SetTitle(const Title& title) {
    SDL_SetWindowTitle(surface_.window.get(), title.Text.c_str());
  }

  // Where the platform scales windows itself (drawable larger than the window), sizes are
  // given in Dp; otherwise in pixels.
  void Resize(const Size& size) {
    const float factor = platformScales_ ? 1 : pxPerDp_;
    SDL_SetWindowSize(surface_.window.get(), toWindowPx(size.WidthDp, factor),
                      toWindowPx(size.HeightDp, factor));
  }

  // An error text when the painter cannot draw in this context (its shaders do not build).
  std::string Paint(const ops::OpList& list) {
    const frame::Point sizePx = DrawableSize();
    try {
      painter_->Paint(list, static_cast<int>(sizePx.X), static_cast<int>(sizePx.Y));
    } catch (const std::exception& e) {
      return std::string("setting up the painter: ") + e.what();
    }
    return "";
  }

  // Builds the painter's shaders; likewise an error.
  std::string BuildShaders() {
    try {
      painter_->BuildShaders();
    } catch (const std::exception& e) {
      return std::string("setting up the painter: ") + e.what();
    }
    return "";
  }

  // Builds the painter's shaders and readies the driver's code for them; likewise an error.
  std::string PreparePainter() {
    const frame::Point sizePx = DrawableSize();
    try {
      painter_->Prepare(static_cast<int>(sizePx.X), static_cast<int>(sizePx.Y));
    } catch (const std::exception& e) {
      return std::string("setting up the painter: ") + e.what();
    }
    marks::Mark("shaders compiled");
    return "";
  }

  void Swap() {
    SDL_GL_SwapWindow(surface_.window.get());
    marks::Mark("frame presented");
  }

  void Minimize() { SDL_MinimizeWindow(surface_.window.get()); }

  frame::Point ScreenPosition() const {
    int x = 0, y = 0;
    SDL_GetWindowPosition(surface_.window.get(), &x, &y);
    return {x, y};
  }

 private:
  explicit NativeWindow(Surface surface) : surface_(std::move(surface)) {}

  float findPxPerDp() {
    int windowW = 0, windowH = 0;
    SDL_GetWindowSize(surface_.window.get(), &windowW, &windowH);
    const frame::Point drawable = DrawableSize();
    if (windowW > 0 && drawable.X > windowW) {
      platformScales_ = true;
      return static_cast<float>(drawable.X) / static_cast<float>(windowW);
    }
    const float desktopScale = platform::DesktopScale(surface_.window.get());
    return desktopScale > 0 ? desktopScale : 1;
  }

  // Destroyed in reverse: the painter while its context is still current, then the
  // context, then the window.
  Surface surface_;
  std::unique_ptr<gpu::Painter> painter_;
  float pxPerDp_ = 1;
  bool platformScales_ = false;
};

// One window's life on the main thread: from creation until it closes or fails.
class WindowLoop {
 public:
  WindowLoop(std::shared_ptr<Window::Impl> window, std::unique_ptr<NativeWindow> native,
             std::unique_ptr<gpu::DriverWarmUp>& warmUp)
      : window_(std::move(window)), native_(std::move(native)), warmUp_(warmUp) {}

  void Run() {
    const frame::Point sizePx = native_->DrawableSize();
    {
      std::lock_guard lock(window_->mu);
      window_->created = true;
      window_->metric = {native_->PxPerDp(), native_->PxPerDp()};
      window_->sizePx = sizePx;
      window_->screenPosPx = native_->ScreenPosition();
    }
    window_->Push(ConfigEvent{sizePx.X, sizePx.Y});
    window_->RequestFrame();
    frameExpected_ = true;
    // Blocks in SDL_WaitEvent between events: an idle window costs nothing.
    SDL_Event event;
    for (;;) {
      if (frameExpected_) {
        if (!takeExpectedFrame()) {
          return;
        }
        continue;
      }
      if (SDL_WaitEvent(&event) == 0) {
        if (platform::DisplayLost(native_->Sdl())) {
          platform::ParkForever();
        }
        window_->Destroy(sdlError("waiting for window events"));
        return;
      }
      if (!handle(event)) {
        return;
      }
    }
  }

 private:
  // After a new size, the next frame is on its way: once SDL's queue is empty, the frame is
  // taken as soon as it is submitted, without its wake-up going round through SDL's queue
  // (a trip through the X server). Bounded, so a program slow to answer still has its
  // events seen. False once the window is gone.
  bool takeExpectedFrame() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      if (!handle(event)) {
        return false;
      }
    }
    if (!frameExpected_) {
      return true;  // it came with the events just handled
    }
    frameExpected_ = false;
    if (!Mailbox::Get().WaitForSubmit(kExpectedFrameWait)) {
      return true;
    }
    if (!paintSubmitted()) {
      return false;
    }
    applyOptions();
    return true;
  }

  // False once the window is gone.
  bool handle(const SDL_Event& event) {
    if (event.type == SDL_QUIT) {
      // Also how SDL reports a lost Wayland compositor.
      if (platform::DisplayLost(native_->Sdl())) {
        platform::ParkForever();
      }
      window_->Destroy("");
      return false;
    }
    if (event.type == SDL_KEYDOWN && event.key.windowID == native_->ID()) {
      return menuKey(event.key.keysym);
    }
    if (event.type == wakeEventType) {
      if (!paintSubmitted()) {
        return false;
      }
      applyOptions();
      return true;
    }
    if (event.type != SDL_WINDOWEVENT || event.window.windowID != native_->ID()) {
      return true;
    }
    switch (event.window.event) {
      case SDL_WINDOWEVENT_CLOSE:
        window_->Destroy("");
        return false;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        resized();
        return true;
      case SDL_WINDOWEVENT_EXPOSED:
        window_->RequestFrame();
        return true;
      case SDL_WINDOWEVENT_MOVED: {
        std::lock_guard lock(window_->mu);
        window_->screenPosPx = {event.window.data1, event.window.data2};
        return true;
      }
      default:
        return true;
    }
  }

  // The key equivalents of the toolkit's standard menu where SDL supplies no menu (on macOS
  // SDL's own menu has them): Ctrl+Q quits as a close does, Ctrl+H hides the window.
  bool menuKey(const SDL_Keysym& key) {
#if !defined(__APPLE__)
    const bool ctrlAlone =
        (key.mod & KMOD_CTRL) != 0 && (key.mod & (KMOD_SHIFT | KMOD_ALT | KMOD_GUI)) == 0;
    if (ctrlAlone && key.sym == SDLK_q) {
      window_->Destroy("");
      return false;
    }
    if (ctrlAlone && key.sym == SDLK_h) {
      native_->Minimize();
    }
#else
    (void)key;
#endif
    return true;
  }

  void resized() {
    const frame::Point sizePx = native_->DrawableSize();
    {
      std::lock_guard lock(window_->mu);
      if (window_->sizePx == sizePx) {
        return;
      }
      window_->sizePx = sizePx;
    }
    window_->Resized(ConfigEvent{sizePx.X, sizePx.Y});
    frameExpected_ = true;
  }

  // The frame hand-over: the submitting task waits until its list has been painted, so the
  // painter reads it without copying; the swap happens after the task is let go. False once
  // the window is gone.
  bool paintSubmitted() {
    Mailbox& mailbox = Mailbox::Get();
    while (FrameHandle* frame = mailbox.StartPainting()) {
      const bool ours = frame->Owner() == window_.get();
      std::string err;
      if (ours) {
        if (!painterPrepared_) err = beforeFirstFrame();
        if (err.empty()) err = native_->Paint(*frame->List());
      }
      if (!mailbox.FinishPainting(frame)) {
        return true;  // the display went away while painting
      }
      frame->Release();
      if (ours && err.empty()) {
        native_->Swap();
        window_->FrameDone();
        frameExpected_ = false;
        if (!painterPrepared_) {
          painterPrepared_ = true;
          err = afterFirstFrame();
        }
      }
      if (!err.empty()) {
        window_->Destroy(err);
        return false;
      }
    }
    return true;
  }

  // With the driver warmed up, building the shaders takes a millisecond: they are built
  // before the first frame, so that the warm-up frees what it holds while that frame is
  // shown and the driver's code is made.
  std::string beforeFirstFrame() {
    if (!warmUp_ || !warmUp_->Built()) return "";
    std::string err = native_->BuildShaders();
    warmUp_->Finish();
    return err;
  }

  // Set-up work kept off the way to the first frame: that frame (shown before any content,
  // only the background) needs neither the shaders nor the driver's code for them, so what
  // is not made yet is made once it is on screen, while the window task makes the next one.
  // The warm-up ends here too, before the frame that draws: the memory it frees is gone by
  // the time the content shows.
  std::string afterFirstFrame() {
    std::string err = native_->BuildShaders();
    if (warmUp_) warmUp_->Finish();
    if (err.empty()) err = native_->PreparePainter();
    warmUp_.reset();
    return err;
  }

  void applyOptions() {
    Title title;
    Size size;
    bool titleChanged, sizeChanged;
    {
      std::lock_guard lock(window_->mu);
      titleChanged = std::exchange(window_->titleChanged, false);
      sizeChanged = std::exchange(window_->sizeChanged, false);
      title = window_->title;
      size = window_->size;
    }
    if (titleChanged) {
      native_->SetTitle(title);
    }
    if (sizeChanged) {
      native_->Resize(size);
    }
  }

  std::shared_ptr<Window::Impl> window_;
  std::unique_ptr<NativeWindow> native_;
  std::unique_ptr<gpu::DriverWarmUp>& warmUp_;
  bool painterPrepared_ = false;
  bool frameExpected_ = false;  // a new size (or the first one) waits for its frame
};

void openAndRun(const std::shared_ptr<Window::Impl>& window,
                std::unique_ptr<gpu::DriverWarmUp>& warmUp) {
  Title title;
  Size size;
  {
    std::lock_guard lock(window->mu);
    title = window->title;
    size = window->size;
    window->titleChanged = window->sizeChanged = false;
  }
  // Current while it is being made: a display lost meanwhile is this window's error.
  Mailbox::Get().SetCurrent(window);
  Result<std::unique_ptr<NativeWindow>> native = NativeWindow::Open(title, size);
  if (!native) {
    Mailbox::Get().SetCurrent(nullptr);
    window->Destroy(native.ErrorText());
    return;
  }
  WindowLoop(window, std::move(native).Value(), warmUp).Run();
  Mailbox::Get().SetCurrent(nullptr);
  Mailbox::Get().ReleaseAllSubmits();
}

}  // namespace

[[noreturn]] void Main() {
  std::string initErr;
  std::unique_ptr<gpu::DriverWarmUp> warmUp;
  // From SDL's very first call on: the display can go away at any moment.
  platform::GuardDisplayConnection(onDisplayLost);
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    initErr = "no display: " + platform::DisplayNames() + " cannot be reached (" +
              sdlError("starting SDL") + ")";
  } else {
    marks::Mark("sdl ready");
    // After SDL_Init, whose loading of libraries it would otherwise wait for and delay. On
    // X11 only, where SDL's GL is GLX: beside SDL's Wayland backend, whose window makes its
    // own EGL display on this thread meanwhile, start-up now and then never finished.
    if (std::string_view(SDL_GetCurrentVideoDriver()) == "x11") {
      warmUp = std::make_unique<gpu::DriverWarmUp>();
    }
    wakeEventType = SDL_RegisterEvents(1);
    platform::WatchDisplay(SDL_GetCurrentVideoDriver());
    Mailbox::Get().StartWaker(ringMainLoop);
  }
  for (;;) {
    std::shared_ptr<Window::Impl> window = Mailbox::Get().WaitForCreate();
    if (!initErr.empty()) {
      window->Destroy(initErr);
      continue;
    }
    openAndRun(window, warmUp);
    warmUp.reset();
  }
}

}  // namespace vell::toolkit::window
