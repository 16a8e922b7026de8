// The backend interface under the window module: a connection to one display system, the
// native window made on it, its events translated, its frames presented (on the CPU or with
// GL) and its scale. One implementation a display system, each in a folder of its own (x11/
// on libxcb, wayland/ on libwayland-client); nothing here knows the window module above.
//
// Threads: everything runs on the process's main thread, but Backend::Wake(), which any
// thread may call, and the pacing callback a window may call from a thread of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "internal/toolkit/frame/frame.hpp"
#include "internal/toolkit/image/image.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/result/result.hpp"

namespace vell::toolkit::platform {

// How a window paints. Automatic: on the CPU where the machine has no GPU or its GL is a
// software rasteriser, else with GL.
enum class Painting { Automatic, Gpu, Cpu };

// One picture at several sizes (the application's icon), each non-premultiplied RGBA.
using IconImages = std::vector<image::Image>;

struct WindowRequest {
  std::string Title;
  // The reverse-DNS application id: X11 WM_CLASS, Wayland app_id. May be empty.
  std::string AppId;
  float WidthDp = 0, HeightDp = 0;
  // The smallest size the content lays out in; 0 for none.
  float MinWidthDp = 0, MinHeightDp = 0;
  Painting Paint = Painting::Automatic;
  const IconImages* Icon = nullptr;  // null or empty: none; read during OpenWindow only
};

// Modifier bits of a key event.
enum Modifier : std::uint32_t {
  kShift = 1u << 0,
  kCtrl = 1u << 1,
  kAlt = 1u << 2,
  kSuper = 1u << 3,
  kCapsLock = 1u << 4,
  kNumLock = 1u << 5,
};

// The events a backend reports for its window.
struct CloseRequested {};  // the window manager or compositor asks the window to close
// The window cannot go on: the display went away, a protocol error, the window destroyed by
// another program. `Err` says what happened, in one line.
struct Lost {
  std::string Err;
};
struct Configured {};  // the size in pixels or the scale may have changed
struct Exposed {};     // the window needs its latest frame shown again
struct Moved {
  frame::Point ScreenPositionPx;
};
struct Focus {
  bool In = false;
};
struct Key {
  bool Pressed = false;
  std::uint32_t Keysym = 0;       // as the active layout gives it (XKB keysym)
  std::uint32_t LatinKeysym = 0;  // the same key in the first Latin layout, for shortcuts
  std::uint32_t Keycode = 0;      // the hardware code, as XKB numbers it
  std::uint32_t Modifiers = 0;    // Modifier bits in effect
  std::string Text;               // UTF-8, empty for keys that type nothing
  std::uint32_t TimeMs = 0;       // the display system's time stamp
};
struct Woken {};  // Backend::Wake() was called
using Event =
    std::variant<std::monostate, CloseRequested, Lost, Configured, Exposed, Moved, Focus, Key,
                 Woken>;

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;

  // The pixels a frame fills, and how many of them make a Dp, as the window is now.
  virtual frame::Point SizePx() const = 0;
  virtual float PxPerDp() const = 0;
  // The top-left corner of the window's content on the screen; (0, 0) where the display
  // system does not say (Wayland).
  virtual frame::Point ScreenPosition() const = 0;

  virtual void SetTitle(const std::string& title) = 0;
  virtual void SetIcon(const IconImages& images) = 0;
  // At the display's scale, fitted to its usable area.
  virtual void Resize(float widthDp, float heightDp) = 0;
  virtual void SetMinSize(float widthDp, float heightDp) = 0;
  virtual void Minimize() = 0;

  // Paints `list` over a white background into the next frame; an error text when it cannot.
  virtual std::string Paint(const ops::OpList& list) = 0;
  // Shows what the last Paint() drew.
  virtual void Present() = 0;
  // Set-up kept off the way to the first frame, done once that frame is shown; an error text.
  virtual std::string AfterFirstFrame() { return ""; }
  // Where the display paces frames (Wayland's frame callbacks): Present() calls `waiting`
  // with true before it commits a frame the display is to answer, and the answer calls it
  // with false, possibly from another thread. Windows that are not paced never call it.
  virtual void PaceWith(std::function<void(bool waiting)> waiting) { (void)waiting; }
};

class Backend {
 public:
  virtual ~Backend() = default;

  // The display's name for error texts ("X server \":1\"").
  virtual std::string Name() const = 0;
  // One window at a time. An error text when it cannot be made.
  virtual Result<std::unique_ptr<NativeWindow>> OpenWindow(const WindowRequest& request) = 0;
  // Blocks until the display has an event for the window, or Wake() is called. Idle costs
  // nothing: no timer, no polling.
  virtual Event WaitEvent() = 0;
  // An event that is already there, without blocking; monostate when there is none.
  virtual Event PollEvent() = 0;
  // Any thread: the main thread's WaitEvent() returns Woken soon. Never blocks.
  virtual void Wake() = 0;
};

// Called at most once, from any thread, where a backend learns that the display is gone while
// the main thread cannot report it (stuck in a GL driver on the dead connection, say). The
// main thread's WaitEvent() reports the loss as Lost wherever it can.
using LostHandler = void (*)(const std::string& err);

// Connects to the display: VELL_BACKEND=x11 or =wayland chooses; otherwise Wayland where
// WAYLAND_DISPLAY (or WAYLAND_SOCKET) reaches a compositor, else X11 on DISPLAY. An error text
// naming every display tried when none can be reached.
Result<std::unique_ptr<Backend>> Connect(LostHandler onLostElsewhere);

}  // namespace vell::toolkit::platform
