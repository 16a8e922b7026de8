// The toolkit's main loop on the process's main thread: owns the display backend and the
// native window; turns the backend's events into window events and paints submitted frames.
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/platform/platform.hpp"
#include "internal/toolkit/result/result.hpp"
#include "internal/toolkit/task/task.hpp"
#include "internal/toolkit/window/backend_choice.hpp"
#include "internal/toolkit/window/identity.hpp"
#include "internal/toolkit/window/window.hpp"
#include "internal/toolkit/window/window_state.hpp"

namespace vell::toolkit::window {
namespace {

// How long the main loop waits for the frame of a new size before it goes back to the
// display's events: past the window's hold for new content (kFrameHold), plus a frame's
// drawing.
constexpr std::chrono::milliseconds kExpectedFrameWait{10};

// The program Main() was given, and its start: once the display is connected, or as soon as
// it is lost while connecting, since the program learns of the loss from its window.
std::function<void()> program;
std::function<void(const std::string&)> programCannotStart;
std::once_flag programStarted;
// What the program's thread is given: it shapes and draws the whole screen.
constexpr std::size_t kProgramStackBytes = 2 * 1024 * 1024;

void startProgram() {
  std::call_once(programStarted, [] {
    if (!program) return;
    std::string err = task::StartDetached("window task", kProgramStackBytes, std::move(program));
    if (!err.empty() && programCannotStart) programCannotStart(err);
  });
}

void onDisplayLost(const std::string& err) {
  Mailbox::Get().Abandon(err);
  startProgram();
}

// The backend, for the mailbox's bell; set once before the bell can ring.
platform::Backend* bellBackend = nullptr;
void ringMainLoop() { bellBackend->Wake(); }

KeyInput keyInput(const platform::Key& key) {
  return KeyInput{key.Pressed, key.Keysym, key.Keycode, key.Modifiers, key.Text, key.TimeMs};
}

// One window's life on the main thread: from creation until it closes or fails.
class WindowLoop {
 public:
  WindowLoop(platform::Backend& backend, std::shared_ptr<Window::Impl> window,
             std::unique_ptr<platform::NativeWindow> native)
      : backend_(backend), window_(std::move(window)), native_(std::move(native)) {}

  void Run() {
    const frame::Point sizePx = native_->SizePx();
    {
      std::lock_guard lock(window_->mu);
      window_->created = true;
      window_->metric = metric();
      window_->sizePx = sizePx;
      window_->screenPosPx = native_->ScreenPosition();
      keyFilter_ = window_->keyFilter;
    }
    // The native window goes first (WindowLoop's members), so the window outlives its pacing.
    native_->PaceWith([window = window_.get()](bool waiting) { window->AwaitCompositor(waiting); });
    // The first size as any new size: its frame waits a moment for the program's content, so
    // that the first frame shown is usually the screen itself rather than an empty one.
    window_->Resized(ConfigEvent{sizePx.X, sizePx.Y, metric()});
    frameExpected_ = true;
    // Blocks in the backend's wait between events: an idle window costs nothing.
    for (;;) {
      if (frameExpected_) {
        if (!takeExpectedFrame()) return;
        continue;
      }
      if (!handle(backend_.WaitEvent())) return;
    }
  }

 private:
  frame::Metric metric() const { return {native_->PxPerDp(), native_->PxPerDp()}; }

  // After a new size, the next frame is on its way: once the display's events are handled,
  // the frame is taken as soon as it is submitted, without its wake-up going round through
  // the backend. Bounded, so a program slow to answer still has its events seen. False once
  // the window is gone.
  bool takeExpectedFrame() {
    for (platform::Event event = backend_.PollEvent();
         !std::holds_alternative<std::monostate>(event); event = backend_.PollEvent()) {
      if (!handle(event)) return false;
    }
    if (!frameExpected_) return true;  // it came with the events just handled
    frameExpected_ = false;
    if (!Mailbox::Get().WaitForSubmit(kExpectedFrameWait)) return true;
    if (!paintSubmitted()) return false;
    applyOptions();
    return true;
  }

  // False once the window is gone.
  bool handle(const platform::Event& event) {
    return std::visit(
        [this](const auto& e) -> bool {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, platform::CloseRequested>) {
            window_->Destroy("");
            return false;
          } else if constexpr (std::is_same_v<E, platform::Lost>) {
            window_->Destroy(e.Err);
            return false;
          } else if constexpr (std::is_same_v<E, platform::Configured>) {
            resized();
            return true;
          } else if constexpr (std::is_same_v<E, platform::Exposed>) {
            window_->RequestFrame();
            return true;
          } else if constexpr (std::is_same_v<E, platform::Moved>) {
            std::lock_guard lock(window_->mu);
            window_->screenPosPx = e.ScreenPositionPx;
            return true;
          } else if constexpr (std::is_same_v<E, platform::Focus>) {
            window_->Push(FocusEvent{e.In});
            return true;
          } else if constexpr (std::is_same_v<E, platform::Key>) {
            return key(e);
          } else if constexpr (std::is_same_v<E, platform::Woken>) {
            if (!paintSubmitted()) return false;
            applyOptions();
            return true;
          } else {
            return true;
          }
        },
        event);
  }

  // The key equivalents of the toolkit's standard menu: Ctrl+Q quits as a close does, Ctrl+H
  // hides the window; by the key's Latin meaning, so in any layout. A key the filter consumes
  // is not acted on.
  bool key(const platform::Key& key) {
    if (keyFilter_.Consumes && keyFilter_.Consumes(keyInput(key))) return true;
    if (!key.Pressed) return true;
    constexpr std::uint32_t kOtherModifiers = platform::kShift | platform::kAlt | platform::kSuper;
    const bool ctrlAlone =
        (key.Modifiers & platform::kCtrl) != 0 && (key.Modifiers & kOtherModifiers) == 0;
    if (ctrlAlone && key.LatinKeysym == 'q') {
      window_->Destroy("");
      return false;
    }
    if (ctrlAlone && key.LatinKeysym == 'h') native_->Minimize();
    return true;
  }

  void resized() {
    const frame::Point sizePx = native_->SizePx();
    const frame::Metric m = metric();
    {
      std::lock_guard lock(window_->mu);
      if (window_->sizePx == sizePx && window_->metric.PxPerDp == m.PxPerDp) return;
      window_->sizePx = sizePx;
      window_->metric = m;
    }
    window_->Resized(ConfigEvent{sizePx.X, sizePx.Y, m});
    frameExpected_ = true;
  }

  // The frame hand-over: the submitting task waits until its list has been painted, so the
  // window reads it without copying; it is presented after the task is let go. False once
  // the window is gone.
  bool paintSubmitted() {
    Mailbox& mailbox = Mailbox::Get();
    while (FrameHandle* frame = mailbox.StartPainting()) {
      const bool ours = frame->Owner() == window_.get();
      std::string err;
      if (ours) err = native_->Paint(*frame->List());
      if (!mailbox.FinishPainting(frame)) return true;  // the display went away while painting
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
    MinSize minSize;
    std::shared_ptr<const identity::IconImages> icon;
    bool titleChanged, sizeChanged, iconChanged, minSizeChanged;
    {
      std::lock_guard lock(window_->mu);
      titleChanged = std::exchange(window_->titleChanged, false);
      sizeChanged = std::exchange(window_->sizeChanged, false);
      iconChanged = std::exchange(window_->iconChanged, false);
      minSizeChanged = std::exchange(window_->minSizeChanged, false);
      title = window_->title;
      size = window_->size;
      minSize = window_->minSize;
      icon = window_->icon;
    }
    if (titleChanged) native_->SetTitle(title.Text);
    if (minSizeChanged) native_->SetMinSize(minSize.WidthDp, minSize.HeightDp);
    if (sizeChanged) native_->Resize(size.WidthDp, size.HeightDp);
    if (iconChanged && icon) native_->SetIcon(*icon);
  }

  platform::Backend& backend_;
  std::shared_ptr<Window::Impl> window_;
  std::unique_ptr<platform::NativeWindow> native_;
  KeyFilter keyFilter_;
  bool firstFramePresented_ = false;
  bool frameExpected_ = false;  // a new size (or the first one) waits for its frame
};

platform::Painting toPlatform(Painting painting) {
  switch (painting) {
    case Painting::Gpu:
      return platform::Painting::Gpu;
    case Painting::Cpu:
      return platform::Painting::Cpu;
    case Painting::Automatic:
      break;
  }
  return platform::Painting::Automatic;
}

void openAndRun(platform::Backend& backend, const std::shared_ptr<Window::Impl>& window) {
  platform::WindowRequest request;
  std::shared_ptr<const identity::IconImages> icon;
  {
    std::lock_guard lock(window->mu);
    request.Title = window->title.Text;
    request.AppId = identity::AppIdOfProcess();
    request.WidthDp = window->size.WidthDp;
    request.HeightDp = window->size.HeightDp;
    request.MinWidthDp = window->minSize.WidthDp;
    request.MinHeightDp = window->minSize.HeightDp;
    request.Paint = toPlatform(window->painting);
    icon = window->icon;
    window->titleChanged = window->sizeChanged = window->iconChanged = false;
    window->minSizeChanged = false;
  }
  request.Icon = icon.get();
  // Current while it is being made: a display lost meanwhile is this window's error.
  Mailbox::Get().SetCurrent(window);
  marks::Mark("window requested");
  Result<std::unique_ptr<platform::NativeWindow>> native = backend.OpenWindow(request);
  if (!native) {
    Mailbox::Get().SetCurrent(nullptr);
    window->Destroy(native.ErrorText());
    return;
  }
  WindowLoop(backend, window, std::move(native).Value()).Run();
  Mailbox::Get().SetCurrent(nullptr);
  Mailbox::Get().ReleaseAllSubmits();
}

}  // namespace

namespace {

[[noreturn]] void runMainLoop() {
  marks::Mark("connecting");
  Result<std::unique_ptr<platform::Backend>> connected = ConnectBackend(onDisplayLost);
  // Never destroyed, not even when the main loop fails: other threads ring its bell until the
  // process ends.
  platform::Backend* const backend = connected ? connected.Value().release() : nullptr;
  if (backend != nullptr) {
    bellBackend = backend;
    Mailbox::Get().StartBell(ringMainLoop);
  }
  startProgram();
  for (;;) {
    std::shared_ptr<Window::Impl> window = Mailbox::Get().WaitForCreate();
    if (backend == nullptr) {
      window->Destroy(connected.ErrorText());
      continue;
    }
    openAndRun(*backend, window);
  }
}

// The main loop cannot go on (no memory left for it): its window is told why, and the program
// ends the process with that. The main thread waits for that end, touching nothing.
[[noreturn]] void failMainLoop(const std::string& err) {
  Mailbox::Get().Abandon(err);
  startProgram();
  for (;;) pause();
}

}  // namespace

[[noreturn]] void Main(std::function<void()> programToRun,
                       std::function<void(const std::string& err)> cannotStart) {
  // Made before anything can run out: reporting it allocates nothing.
  static const std::string outOfMemory = "out of memory in the window's main loop";
  static const std::string failed = "the window's main loop failed";
  program = std::move(programToRun);
  programCannotStart = std::move(cannotStart);
  try {
    runMainLoop();
  } catch (const std::bad_alloc&) {
    failMainLoop(outOfMemory);
  } catch (...) {
    failMainLoop(failed);
  }
}

}  // namespace vell::toolkit::window
