// The toolkit's main loop on the process's main thread: owns SDL and the native window;
// turns SDL events into window events and paints submitted frames into the window's surface.
#include <SDL.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/result/result.hpp"
#include "internal/toolkit/window/native_window.hpp"
#include "internal/toolkit/window/identity.hpp"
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

// The program Main() was given, and its start: once SDL_Init has returned, or as soon as the
// display is lost inside it, since the main thread then never returns from SDL_Init and the
// program learns of the loss from its window.
std::function<void()> program;
std::once_flag programStarted;

void startProgram() {
  std::call_once(programStarted, [] {
    if (program) std::thread(std::move(program)).detach();
  });
}

void onDisplayLost(const std::string& err) {
  Mailbox::Get().Abandon(err);
  startProgram();
}

// One window's life on the main thread: from creation until it closes or fails.
class WindowLoop {
 public:
  WindowLoop(std::shared_ptr<Window::Impl> window, std::unique_ptr<NativeWindow> native)
      : window_(std::move(window)), native_(std::move(native)) {}

  void Run() {
    const frame::Point sizePx = native_->DrawableSize();
    {
      std::lock_guard lock(window_->mu);
      window_->created = true;
      window_->metric = native_->Metric();
      window_->sizePx = sizePx;
      window_->screenPosPx = native_->ScreenPosition();
    }
    window_->Push(ConfigEvent{sizePx.X, sizePx.Y, native_->Metric()});
    // The native window goes first (WindowLoop's members), so the window outlives its pacing.
    native_->PaceWith([window = window_.get()](bool waiting) { window->AwaitCompositor(waiting); });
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
        window_->Destroy(SdlError("waiting for window events"));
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
      // A change of focus redraws Wayland's client-side decorations (libdecor), which show
      // only once the window's surface is committed again: by a frame.
      case SDL_WINDOWEVENT_FOCUS_GAINED:
      case SDL_WINDOWEVENT_FOCUS_LOST:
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
    native_->UpdatePxPerDp();
    const frame::Point sizePx = native_->DrawableSize();
    const frame::Metric metric = native_->Metric();
    {
      std::lock_guard lock(window_->mu);
      if (window_->sizePx == sizePx && window_->metric.PxPerDp == metric.PxPerDp) {
        return;
      }
      window_->sizePx = sizePx;
      window_->metric = metric;
    }
    window_->Resized(ConfigEvent{sizePx.X, sizePx.Y, metric});
    frameExpected_ = true;
  }

  // The frame hand-over: the submitting task waits until its list has been painted, so the
  // surface reads it without copying; it is presented after the task is let go. False once
  // the window is gone.
  bool paintSubmitted() {
    Mailbox& mailbox = Mailbox::Get();
    while (FrameHandle* frame = mailbox.StartPainting()) {
      const bool ours = frame->Owner() == window_.get();
      std::string err;
      if (ours) err = native_->Paint(*frame->List());
      if (!mailbox.FinishPainting(frame)) {
        return true;  // the display went away while painting
      }
      frame->Release();
      if (ours && err.empty()) {
        native_->Present();
        window_->FrameDone();
        frameExpected_ = false;
        if (!firstFramePresented_) {
          firstFramePresented_ = true;
          err = native_->AfterFirstFrame();
        }
      }
      if (!err.empty()) {
        window_->Destroy(err);
        return false;
      }
    }
    return true;
  }

  void applyOptions() {
    Title title;
    Size size;
    std::shared_ptr<const identity::IconImages> icon;
    bool titleChanged, sizeChanged, iconChanged;
    {
      std::lock_guard lock(window_->mu);
      titleChanged = std::exchange(window_->titleChanged, false);
      sizeChanged = std::exchange(window_->sizeChanged, false);
      iconChanged = std::exchange(window_->iconChanged, false);
      title = window_->title;
      size = window_->size;
      icon = window_->icon;
    }
    if (titleChanged) {
      native_->SetTitle(title);
    }
    if (sizeChanged) {
      native_->Resize(size);
    }
    if (iconChanged && icon) {
      identity::ApplyIcon(native_->Sdl(), *icon);
    }
  }

  std::shared_ptr<Window::Impl> window_;
  std::unique_ptr<NativeWindow> native_;
  bool firstFramePresented_ = false;
  bool frameExpected_ = false;  // a new size (or the first one) waits for its frame
};

void openAndRun(const std::shared_ptr<Window::Impl>& window) {
  Title title;
  Size size;
  Painting painting;
  std::shared_ptr<const identity::IconImages> icon;
  {
    std::lock_guard lock(window->mu);
    title = window->title;
    size = window->size;
    painting = window->painting;
    icon = window->icon;
    window->titleChanged = window->sizeChanged = window->iconChanged = false;
  }
  // Current while it is being made: a display lost meanwhile is this window's error.
  Mailbox::Get().SetCurrent(window);
  marks::Mark("window requested");
  Result<std::unique_ptr<NativeWindow>> native =
      NativeWindow::Open(title, size, painting, icon.get());
  if (!native) {
    Mailbox::Get().SetCurrent(nullptr);
    window->Destroy(native.ErrorText());
    return;
  }
  WindowLoop(window, std::move(native).Value()).Run();
  Mailbox::Get().SetCurrent(nullptr);
  Mailbox::Get().ReleaseAllSubmits();
}

}  // namespace

[[noreturn]] void Main(std::function<void()> programToRun) {
  program = std::move(programToRun);
  std::string initErr;
  // From SDL's very first call on: the display can go away at any moment.
  platform::GuardDisplayConnection(onDisplayLost);
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  marks::Mark("sdl init");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    initErr = "no display: " + platform::DisplayNames() + " cannot be reached (" +
              SdlError("starting SDL") + ")";
  } else {
    marks::Mark("sdl ready");
    wakeEventType = SDL_RegisterEvents(1);
    platform::SdlStarted(SDL_GetCurrentVideoDriver());
    Mailbox::Get().StartWaker(ringMainLoop);
  }
  startProgram();
  for (;;) {
    std::shared_ptr<Window::Impl> window = Mailbox::Get().WaitForCreate();
    if (!initErr.empty()) {
      window->Destroy(initErr);
      continue;
    }
    openAndRun(window);
  }
}

}  // namespace vell::toolkit::window
