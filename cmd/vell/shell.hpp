// The window task's side of vell: the state it keeps across frames, what it does with each
// window event, and the frame receiver that hands published lists over to it. The screen as
// drawn goes to the accessibility task, where there is an accessibility bus.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "cmd/vell/log_line.hpp"
#include "internal/editor/logic/logic.hpp"
#include "internal/toolkit/access/bridge.hpp"
#include "internal/toolkit/fonts/fonts.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/text/text.hpp"
#include "internal/toolkit/window/window.hpp"
#include "internal/ui/access/access.hpp"
#include "internal/ui/element/element.hpp"
#include "internal/ui/render/render.hpp"
#include "internal/ui/unit/unit.hpp"

namespace vell::shell {

constexpr unit::Dp initialDPW = 390;
constexpr unit::Dp initialDPH = 844;
constexpr render::Theme theme{14};

// The state the window task keeps across frames. `mu` and `elems` are shared with the frame
// receiver; everything else is the window task's own.
struct Shell {
  toolkit::ops::OpList ops;
  toolkit::text::Shaper shaper{toolkit::fonts::Default()};
  std::unique_ptr<render::Renderer> renderer = render::New(theme, &shaper);
  std::shared_ptr<logic::Logic> logic = logic::NewLogic(initialDPW, initialDPH);
  std::mutex mu;
  element::List elems = std::make_shared<const std::vector<element::Element>>();
  // The scale last sent to the logic: the window's pixels per Dp.
  float scale = 1;
  // The window's last configured size, in pixels; none before the first configuration.
  unit::Px pixelW = 0, pixelH = 0;
  bool configured = false;
  // Whether a frame has shown a published list.
  bool listDrawn = false;
  // Accessibility: the screen as last drawn, and the bridge that exposes it; none in a
  // shell that runs no window.
  access::Screen* screen = nullptr;
  toolkit::access::Bridge* bridge = nullptr;
};

// What the window's accessibility is made of; made before the window, since the window's
// key filter asks the bridge.
struct Accessibility {
  access::Screen screen{theme, "Vell"};
  toolkit::access::Bridge bridge;
  explicit Accessibility(toolkit::window::Window& w);
};

// A key of the window as the accessibility layer takes it.
toolkit::access::KeyEvent ToKeyEvent(const toolkit::window::KeyInput& key);

// A configuration event: the logic learns the window's scale (when it changed) and its size
// in Dp at that scale.
void configure(Shell& shell, const toolkit::window::ConfigEvent& ev);
// A frame event: the frame's scale (laying the screen out again when it changed), then the
// latest list drawn at that scale and submitted.
void drawFrame(Shell& shell, const toolkit::window::FrameEvent& ev);

// Moves each published list into `elems` and asks `w` for a frame; never returns.
[[noreturn]] void frameReceiver(toolkit::window::Window& w, std::mutex& mu, element::List& elems,
                                chan::Chan<element::List>& frameChan);

// Sets up, then runs the window's events until it is destroyed; returns the destroy error, or
// why a task could not start. `clock` writes the line of a task that fails (EndOnException).
// The window's focus goes to `a11y`'s bridge.
std::string run(toolkit::window::Window& w, const LocalClock& clock, Accessibility& a11y);

// The window task: makes the window ("Vell", 390 × 844 Dp, with `icon`, painted as `painting`
// says), runs it and ends the process with its outcome: status 0, or the one log line and
// status 1.
[[noreturn]] void windowTask(toolkit::window::Painting painting, toolkit::window::Icon icon);

// Runs `body` of the task named `task`; an exception out of it (no memory left, a thread or
// other resource the system refused) ends the process with one log line and status 1 instead
// of std::terminate: "out of memory in the logic task", "the window task failed: WHAT".
template <class Body>
void EndOnException(const LocalClock& clock, std::string_view task, Body&& body);
[[noreturn]] void EndOnExceptionText(const LocalClock& clock, std::string_view task,
                                     const char* what, bool outOfMemory);

template <class Body>
void EndOnException(const LocalClock& clock, std::string_view task, Body&& body) {
  try {
    body();
  } catch (const std::bad_alloc&) {
    EndOnExceptionText(clock, task, "", true);
  } catch (const std::exception& e) {
    EndOnExceptionText(clock, task, e.what(), false);
  }
}

// Ends the process with the outcome of a window's life: status 0 for an empty `err`, else its
// log line on stderr and status 1. Takes no lock and allocates nothing on the way out.
[[noreturn]] void EndProcess(const LocalClock& clock, const std::string& err);

}  // namespace vell::shell
