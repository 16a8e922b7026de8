// The desktop window (SDL2): options, a blocking event stream, frame contexts and frame
// submission, invalidation from any thread, and the main loop that owns the native window
// and the GL context on the process's main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "internal/toolkit/frame/frame.hpp"
#include "internal/toolkit/ops/ops.hpp"

namespace vell::toolkit::window {

// Options, applied at creation after the toolkit's defaults.
struct Title {
  std::string Text;
};
struct Size {
  float WidthDp = 0;
  float HeightDp = 0;
};

struct Insets {
  std::int64_t Top = 0, Bottom = 0, Left = 0, Right = 0;
};

enum class Source { None, Mouse, Keyboard, Touch };

// The window is gone. Empty `Err` after a normal close.
struct DestroyEvent {
  std::string Err;
};
// The window's configuration changed (created, resized): its size in pixels.
struct ConfigEvent {
  std::int64_t Width = 0;
  std::int64_t Height = 0;
};

class FrameHandle;  // internal: the main thread's side of one frame

// The window needs drawing. Answer every frame event with exactly one Submit().
struct FrameEvent {
  std::chrono::steady_clock::time_point Now;
  frame::Metric Metric;
  frame::Point Size;
  window::Insets Insets;
  window::Source Source = window::Source::None;
  std::shared_ptr<FrameHandle> Frame;

  // Hands `list` to the main thread for painting; returns once the main thread has taken
  // it, after which the list may be cleared and refilled.
  void Submit(const ops::OpList& list) const;
};

using Event = std::variant<std::monostate, DestroyEvent, ConfigEvent, FrameEvent>;

// Clears `list`, applies the insets (an offset by left/top, size reduced) and returns the
// frame's context with Min = Max = the remaining size.
frame::FrameContext NewContext(ops::OpList& list, const FrameEvent& event);

class Window {
 public:
  Window();
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void Option(const Title& title);
  void Option(const Size& size);
  // Blocks until an event is available. The first call creates the window on screen.
  Event NextEvent();
  // Asks for a new frame event; returns at once; callable from any thread.
  void Invalidate();
  // The window's top-left corner on the screen as the main loop last saw it (at creation and
  // on each move), in the platform's screen coordinates; (0, 0) before. Any thread.
  frame::Point ScreenPosition() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// Runs the toolkit's main loop; must be called on the process's main thread.
[[noreturn]] void Main();

}  // namespace vell::toolkit::window
