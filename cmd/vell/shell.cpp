// The shell's event loop: sizes and scales to the logic, published lists to the renderer.
#include "cmd/vell/shell.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <variant>

#include "internal/editor/state/state.hpp"
#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/task/task.hpp"
#include "internal/ui/render/min_size.hpp"

namespace vell::shell {
namespace {

namespace window = toolkit::window;

// The tasks' stacks, measured (the pages touched, under AddressSanitizer too) with room to
// spare: the logic lays the screen out (no shaping), the frame receiver only hands lists over.
constexpr std::size_t kLogicStackBytes = 256 * 1024;
constexpr std::size_t kFrameReceiverStackBytes = 128 * 1024;

// The window's pixels per Dp; 1 where it reports none that could lay anything out.
float scaleOf(const toolkit::frame::Metric& metric) {
  return std::isfinite(metric.PxPerDp) && metric.PxPerDp > 0 ? metric.PxPerDp : 1;
}

void sendSize(Shell& shell) {
  shell.logic->ConfigChan().Send(logic::ConfigEvent{unit::ToDp(shell.pixelW, shell.scale),
                                                    unit::ToDp(shell.pixelH, shell.scale)});
}

// True when the scale changed and the logic has been told.
bool rescale(Shell& shell, float newScale) {
  if (newScale == shell.scale) return false;
  shell.logic->ConfigChan().Send(logic::ScaleEvent{newScale});
  shell.scale = newScale;
  return true;
}

// Hands the screen just drawn to the accessibility bridge, at the scale the renderer drew it
// with; the bridge starts once the first list is on screen, and costs nothing without a bus.
void exposeDrawn(Shell& shell, const element::List& elems, const toolkit::frame::FrameContext& gtx,
                 const window::FrameEvent& ev) {
  if (shell.bridge == nullptr || shell.screen == nullptr) return;  // a shell that runs no window
  const access::Drawn drawn{elems,      shell.renderer->Scale(),        gtx.Constraints, gtx.Metric,
                            gtx.Locale, {ev.Insets.Left, ev.Insets.Top}};
  if (shell.screen->Show(drawn)) shell.bridge->Update();
  if (!elems->empty()) shell.bridge->Start();
}

// Gives the window the smallest size its screen lays out in whenever the shell's scale is new
// (`minSizeScale` holds the scale it was last worked out at): the texts' widths at that scale
// decide it. What the renderer's shaper lays out for it is what the next frame draws.
void followMinSize(Shell& shell, window::Window& w, float& minSizeScale) {
  if (shell.scale == minSizeScale) return;
  minSizeScale = shell.scale;
  const render::MinSizeDp min =
      render::MinWindowSize(*shell.renderer, state::EditorLayout, {shell.scale, shell.scale});
  w.Option(window::MinSize{min.Width, min.Height});
}

}  // namespace

void configure(Shell& shell, const window::ConfigEvent& ev) {
  shell.pixelW = ev.Width;
  shell.pixelH = ev.Height;
  shell.configured = true;
  rescale(shell, scaleOf(ev.Metric));
  sendSize(shell);
}

void drawFrame(Shell& shell, const window::FrameEvent& ev) {
  toolkit::frame::FrameContext gtx = window::NewContext(shell.ops, ev);
  // The same size is so many Dp fewer or more at another scale.
  if (rescale(shell, scaleOf(ev.Metric)) && shell.configured) sendSize(shell);
  shell.renderer->SetScale(shell.scale);
  element::List currentElems;
  {
    std::lock_guard lock(shell.mu);
    currentElems = shell.elems;
  }
  shell.renderer->Draw(gtx, currentElems);
  if (!currentElems->empty()) {
    toolkit::marks::Mark("list drawn");
    shell.listDrawn = true;
  }
  ev.Submit(shell.ops);
  exposeDrawn(shell, currentElems, gtx, ev);
}

// The hand-over between the frame receiver and the window task: the receiver stores each
// published list in `elems` and asks for a frame; the window task copies the reference at
// the start of a frame. `mu` covers only that copy, never the drawing: a published list is
// never changed again, so it is read without a lock.
void frameReceiver(window::Window& w, std::mutex& mu, element::List& elems,
                   chan::Chan<element::List>& frameChan) {
  for (;;) {
    element::List frame = frameChan.Recv();
    toolkit::marks::Mark("list received");
    std::lock_guard lock(mu);
    elems = std::move(frame);
    w.Invalidate();  // takes only the window's own lock and returns at once
  }
}

Accessibility::Accessibility(window::Window& w)
    : bridge(
          "Vell", [this] { return screen.Tree(); }, [&w] { return w.ScreenPosition(); }) {}

toolkit::access::KeyEvent ToKeyEvent(const window::KeyInput& key) {
  return {key.Pressed, key.Keysym, key.Keycode, key.Modifiers, key.Text, key.TimeMs};
}

std::string run(window::Window& w, const LocalClock& clock, Accessibility& a11y) {
  // Lives as long as the process: the logic and frame receiver tasks keep using it.
  Shell& shell = *new Shell;
  shell.screen = &a11y.screen;
  shell.bridge = &a11y.bridge;
  // A task that cannot start (no processes or address space left) ends vell with its error.
  if (std::string err = toolkit::task::StartDetached("logic task", kLogicStackBytes,
                                                     [logic = shell.logic, &clock] {
                                                       EndOnException(clock, "logic task",
                                                                      [&] { logic->Run(); });
                                                     });
      !err.empty()) {
    return err;
  }
  if (std::string err = toolkit::task::StartDetached("frame receiver", kFrameReceiverStackBytes,
                                                     [&w, &shell, &clock] {
                                                       EndOnException(clock, "frame receiver", [&] {
                                                         frameReceiver(w, shell.mu, shell.elems,
                                                                       shell.logic->FrameChan());
                                                       });
                                                     });
      !err.empty()) {
    return err;
  }
  // Set-up is done; the first event waits for the window to be made, time enough to open the
  // default face on the side.
  shell.shaper.Warm();
  // Worked out once the first list is on screen: laying the screen out at trial sizes would
  // otherwise come before the window's first size reaches the logic.
  float minSizeScale = 0;
  for (;;) {
    window::Event event = w.NextEvent();
    if (auto* destroy = std::get_if<window::DestroyEvent>(&event)) {
      // Moved, not copied: the way out after a lost display allocates nothing.
      return std::move(destroy->Err);
    }
    if (const auto* config = std::get_if<window::ConfigEvent>(&event)) {
      configure(shell, *config);
    } else if (const auto* frame = std::get_if<window::FrameEvent>(&event)) {
      drawFrame(shell, *frame);
    } else if (const auto* focus = std::get_if<window::FocusEvent>(&event)) {
      shell.bridge->SetFocused(focus->Focused);
    }
    if (shell.listDrawn) followMinSize(shell, w, minSizeScale);
  }
}

// Ends the process from here: the other tasks are still blocked, so no destructor may run.
void windowTask(window::Painting painting, window::Icon icon) {
  const LocalClock clock;
  EndOnException(clock, "window task", [&] {
    // The window is never destroyed either: the process ends while the main loop uses it.
    window::Window& w = *new window::Window;
    // Likewise: the accessibility task may still be using it.
    Accessibility& a11y = *new Accessibility(w);
    w.Option(window::Title{"Vell"});
    w.Option(window::Size{initialDPW, initialDPH});
    w.Option(painting);
    w.Option(std::move(icon));  // on the window before it is shown, where task bars first look
    // A screen reader's commands are its own, not the window's (Ctrl+Q held by it does not
    // quit); the bridge answers within a bound, and at once while accessibility is off.
    w.Option(window::KeyFilter{
        [&a11y](const window::KeyInput& key) { return a11y.bridge.KeyConsumed(ToKeyEvent(key)); }});
    // Made on the main thread while the tasks are set up.
    w.Open();
    EndProcess(clock, run(w, clock, a11y));
  });
  std::_Exit(1);  // not reached: the body ends the process
}

void EndOnExceptionText(const LocalClock& clock, std::string_view task, const char* what,
                        bool outOfMemory) {
  // Formatted on the stack: with no memory left, the line must still go out.
  char text[512];
  const int length = outOfMemory ? std::snprintf(text, sizeof text, "out of memory in the %.*s",
                                                 static_cast<int>(task.size()), task.data())
                                 : std::snprintf(text, sizeof text, "the %.*s failed: %s",
                                                 static_cast<int>(task.size()), task.data(), what);
  WriteLogLine(
      STDERR_FILENO, clock, std::time(nullptr),
      std::string_view(text, length > 0 ? std::min<std::size_t>(length, sizeof text - 1) : 0));
  std::_Exit(1);
}

void EndProcess(const LocalClock& clock, const std::string& err) {
  if (err.empty()) {
    std::fflush(stderr);
    std::_Exit(0);
  }
  // Not through stderr's stream: its lock may be held by a thread parked for good. The stream
  // is unbuffered, so nothing written through it waits to be flushed.
  WriteLogLine(STDERR_FILENO, clock, std::time(nullptr), err);
  std::_Exit(1);
}

}  // namespace vell::shell
