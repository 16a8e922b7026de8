// The desktop window: options, a blocking event stream, frame contexts and frame
// submission, invalidation from any thread, and the main loop that owns the native window
// and what it paints with (GL, or the CPU) on the process's main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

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
// The application's icon: one picture as PNG files of several sizes (compiled in), from
// which task bars and window switchers take the size they show. A PNG that does not decode
// is left out.
struct Icon {
  std::vector<std::span<const std::byte>> Pngs;
};

// The reverse-DNS id the desktop knows the application by, its desktop entry's name
// ("org.example.App"): the windows' class (X11 WM_CLASS, Wayland app_id), so that docks
// and task switchers match them to the entry.
struct AppId {
  std::string Id;
};

// How the window paints its frames. Automatic: on the CPU where the machine has no GPU or
// its GL is a software rasteriser, else with GL. Tests and benchmarks force one or the other.
enum class Painting { Automatic, Gpu, Cpu };

// The smallest size the window's content lays out in, in Dp: the window cannot be made
// smaller. 0 × 0 (the default) sets none.
struct MinSize {
  float WidthDp = 0;
  float HeightDp = 0;
};

// A key pressed or released in the window, as the platform reports it.
struct KeyInput {
  bool Pressed = false;
  std::uint32_t Keysym = 0;     // XKB keysym in the active layout
  std::uint32_t Keycode = 0;    // the hardware code, as XKB numbers it
  std::uint32_t Modifiers = 0;  // bits: 1 Shift, 2 Ctrl, 4 Alt, 8 Super, 16 Caps Lock, 32 Num Lock
  std::string Text;             // UTF-8; empty for keys that type nothing
  std::uint32_t TimeMs = 0;     // the platform's time stamp
};

// Asked on the main loop's thread about every key press and release before the window acts
// on it (Ctrl+Q, Ctrl+H): true when the key is consumed, and the window then does nothing
// with it. An assistive technology's commands are consumed so. It must answer promptly.
struct KeyFilter {
  std::function<bool(const KeyInput&)> Consumes;
};

struct Insets {
  std::int64_t Top = 0, Bottom = 0, Left = 0, Right = 0;
};

enum class Source { None, Mouse, Keyboard, Touch };

// The window is gone. Empty `Err` after a normal close.
struct DestroyEvent {
  std::string Err;
};
// The window's configuration changed (created, resized, moved to a display of another
// scale): its size in pixels and its pixels per Dp and per Sp.
struct ConfigEvent {
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  frame::Metric Metric;
};

// The window got (true) or lost the keyboard focus.
struct FocusEvent {
  bool Focused = false;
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

using Event = std::variant<std::monostate, DestroyEvent, ConfigEvent, FrameEvent, FocusEvent>;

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
  // Before the window exists only: a window keeps the painting it was made with.
  void Option(Painting painting);
  void Option(const Icon& icon);
  void Option(const MinSize& minSize);
  // Before the window exists only.
  void Option(KeyFilter filter);
  // Asks for the window to be made on screen, and returns at once: what the caller sets up
  // meanwhile overlaps the making. The first NextEvent() asks for it otherwise.
  void Open();
  // Blocks until an event is available.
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

// Every window of the process carries `id`. Call it first in main(), before any other thread
// starts.
void SetAppId(const AppId& id);

// Runs the toolkit's main loop; must be called on the process's main thread. `program`, when
// given, runs on a thread of its own, started once the display is connected (or has failed to
// connect: its window then reports why). Where that thread cannot be started (no processes or
// address space left), `cannotStart` is called on the main thread with why, and must end the
// process.
[[noreturn]] void Main(std::function<void()> program = {},
                       std::function<void(const std::string& err)> cannotStart = {});

}  // namespace vell::toolkit::window
