// Wayland through SDL2, behind the backend interface, until the toolkit's own Wayland backend
// replaces it: SDL's events translated, its window and the wl_shm or GL surface painted.
#include <SDL.h>

#include <memory>
#include <optional>
#include <string>

#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/window/backend_choice.hpp"
#include "internal/toolkit/window/identity.hpp"
#include "internal/toolkit/window/native_window.hpp"
#include "internal/toolkit/window/sdl_platform.hpp"

namespace vell::toolkit::window {
namespace {

Painting fromPlatform(platform::Painting painting) {
  switch (painting) {
    case platform::Painting::Gpu:
      return Painting::Gpu;
    case platform::Painting::Cpu:
      return Painting::Cpu;
    case platform::Painting::Automatic:
      break;
  }
  return Painting::Automatic;
}

class SdlWaylandWindow final : public platform::NativeWindow {
 public:
  explicit SdlWaylandWindow(std::unique_ptr<window::NativeWindow> native)
      : native_(std::move(native)) {}

  Uint32 Id() const { return native_->ID(); }
  SDL_Window* Sdl() const { return native_->Sdl(); }
  void UpdatePxPerDp() { native_->UpdatePxPerDp(); }

  frame::Point SizePx() const override { return native_->DrawableSize(); }
  float PxPerDp() const override { return native_->Metric().PxPerDp; }
  frame::Point ScreenPosition() const override { return native_->ScreenPosition(); }
  void SetTitle(const std::string& title) override { native_->SetTitle(Title{title}); }
  void SetIcon(const platform::IconImages& images) override {
    identity::ApplyIcon(native_->Sdl(), images);
  }
  void Resize(float widthDp, float heightDp) override { native_->Resize(Size{widthDp, heightDp}); }
  void SetMinSize(float widthDp, float heightDp) override {
    SDL_SetWindowMinimumSize(native_->Sdl(), static_cast<int>(widthDp), static_cast<int>(heightDp));
  }
  void Minimize() override { native_->Minimize(); }
  std::string Paint(const ops::OpList& list) override { return native_->Paint(list); }
  void Present() override { native_->Present(); }
  std::string AfterFirstFrame() override { return native_->AfterFirstFrame(); }
  void PaceWith(std::function<void(bool waiting)> waiting) override {
    native_->PaceWith(std::move(waiting));
  }

 private:
  std::unique_ptr<window::NativeWindow> native_;
};

std::uint32_t modifiers(Uint16 mod) {
  std::uint32_t bits = 0;
  if (mod & KMOD_SHIFT) bits |= platform::kShift;
  if (mod & KMOD_CTRL) bits |= platform::kCtrl;
  if (mod & KMOD_ALT) bits |= platform::kAlt;
  if (mod & KMOD_GUI) bits |= platform::kSuper;
  if (mod & KMOD_CAPS) bits |= platform::kCapsLock;
  if (mod & KMOD_NUM) bits |= platform::kNumLock;
  return bits;
}

class SdlWaylandBackend final : public platform::Backend {
 public:
  explicit SdlWaylandBackend(Uint32 wakeEventType) : wakeEventType_(wakeEventType) {}

  std::string Name() const override { return sdl::DisplayNames(); }

  Result<std::unique_ptr<platform::NativeWindow>> OpenWindow(
      const platform::WindowRequest& request) override {
    Result<std::unique_ptr<window::NativeWindow>> native = window::NativeWindow::Open(
        Title{request.Title}, Size{request.WidthDp, request.HeightDp},
        fromPlatform(request.Paint), request.Icon);
    if (!native) return Error{native.ErrorText()};
    auto adapted = std::make_unique<SdlWaylandWindow>(std::move(native).Value());
    window_ = adapted.get();
    return std::unique_ptr<platform::NativeWindow>(std::move(adapted));
  }

  platform::Event WaitEvent() override {
    if (followUp_) return *std::exchange(followUp_, std::nullopt);
    SDL_Event event;
    for (;;) {
      if (SDL_WaitEvent(&event) == 0) {
        if (window_ != nullptr && sdl::DisplayLost(window_->Sdl())) sdl::ParkForever();
        return platform::Lost{SdlError("waiting for window events")};
      }
      platform::Event translated = translate(event);
      if (!std::holds_alternative<std::monostate>(translated)) return translated;
    }
  }

  platform::Event PollEvent() override {
    if (followUp_) return *std::exchange(followUp_, std::nullopt);
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      platform::Event translated = translate(event);
      if (!std::holds_alternative<std::monostate>(translated)) return translated;
    }
    return std::monostate{};
  }

  void Wake() override {
    SDL_Event event{};
    event.type = wakeEventType_;
    SDL_PushEvent(&event);
  }

 private:
  platform::Event translate(const SDL_Event& event) {
    if (event.type == wakeEventType_) return platform::Woken{};
    if (window_ == nullptr) return std::monostate{};
    if (event.type == SDL_QUIT) {
      // Also how SDL reports a lost compositor.
      if (sdl::DisplayLost(window_->Sdl())) sdl::ParkForever();
      return platform::CloseRequested{};
    }
    if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) &&
        event.key.windowID == window_->Id()) {
      platform::Key key;
      key.Pressed = event.type == SDL_KEYDOWN;
      key.Keysym = static_cast<std::uint32_t>(event.key.keysym.sym);
      key.LatinKeysym = key.Keysym;
      key.Keycode = static_cast<std::uint32_t>(event.key.keysym.scancode);
      key.Modifiers = modifiers(event.key.keysym.mod);
      key.TimeMs = event.key.timestamp;
      return key;
    }
    if (event.type != SDL_WINDOWEVENT || event.window.windowID != window_->Id()) {
      return std::monostate{};
    }
    switch (event.window.event) {
      case SDL_WINDOWEVENT_CLOSE:
        return platform::CloseRequested{};
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        window_->UpdatePxPerDp();
        return platform::Configured{};
      case SDL_WINDOWEVENT_EXPOSED:
        return platform::Exposed{};
      // A change of focus redraws the client-side decorations (libdecor), which show only once
      // the window's surface is committed again: by a frame.
      case SDL_WINDOWEVENT_FOCUS_GAINED:
      case SDL_WINDOWEVENT_FOCUS_LOST:
        followUp_ = platform::Exposed{};
        return platform::Focus{event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED};
      case SDL_WINDOWEVENT_MOVED:
        return platform::Moved{{event.window.data1, event.window.data2}};
      default:
        return std::monostate{};
    }
  }

  Uint32 wakeEventType_;
  SdlWaylandWindow* window_ = nullptr;
  std::optional<platform::Event> followUp_;  // an event that goes with the last one
};

}  // namespace

Result<std::unique_ptr<platform::Backend>> ConnectSdlWayland(platform::LostHandler onLost) {
  // From SDL's very first call on: the compositor can go away at any moment.
  sdl::GuardDisplayConnection(onLost);
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  marks::Mark("sdl init");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    return Error{"no display: " + sdl::DisplayNames() + " cannot be reached (" +
                 SdlError("starting SDL") + ")"};
  }
  marks::Mark("sdl ready");
  sdl::SdlStarted(SDL_GetCurrentVideoDriver());
  return std::unique_ptr<platform::Backend>(new SdlWaylandBackend(SDL_RegisterEvents(1)));
}

}  // namespace vell::toolkit::window
