// Vell: opens the editor window, runs its event loop and ends the process when the window
// goes away. Four threads: main (the toolkit's main loop), the window task (this file's
// run), the logic task and the frame receiver; a fifth, the accessibility task, where there
// is an accessibility bus.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "internal/editor/logic/logic.hpp"
#include "internal/toolkit/access/bridge.hpp"
#include "internal/toolkit/fonts/fonts.hpp"
#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/text/text.hpp"
#include "internal/toolkit/window/window.hpp"
#include "internal/ui/access/access.hpp"
#include "internal/ui/element/element.hpp"
#include "internal/ui/render/render.hpp"
#include "internal/ui/unit/unit.hpp"

namespace {

using namespace vell;
namespace window = toolkit::window;

constexpr unit::Dp initialDPW = 390;
constexpr unit::Dp initialDPH = 844;

// The hand-over between the frame receiver and the window task: the receiver stores each
// published list in `elems` and asks for a frame; the window task copies the reference at
// the start of a frame. `mu` covers only that copy, never the drawing: a published list is
// never changed again, so it is read without a lock.
[[noreturn]] void frameReceiver(window::Window& w, std::mutex& mu, element::List& elems,
                                chan::Chan<element::List>& frameChan) {
  for (;;) {
    element::List frame = frameChan.Recv();
    toolkit::marks::Mark("list received");
    std::lock_guard lock(mu);
    elems = std::move(frame);
    w.Invalidate();  // takes only the window's own lock and returns at once
  }
}

constexpr render::Theme theme{14};

// The state the window task keeps across frames.
struct Shell {
  toolkit::ops::OpList ops;
  toolkit::text::Shaper shaper{toolkit::fonts::Default()};
  std::unique_ptr<render::Renderer> renderer = render::New(theme, &shaper);
  std::shared_ptr<logic::Logic> logic = logic::NewLogic(initialDPW, initialDPH);
  std::mutex mu;
  element::List elems = std::make_shared<const std::vector<element::Element>>();
  float scale = 1;
  // Accessibility: the screen as last drawn, and the bridge that exposes it (made in run).
  access::Screen screen{theme, "Vell"};
  std::unique_ptr<toolkit::access::Bridge> bridge;
};

// Hands the screen just drawn to the accessibility bridge, at the scale the renderer drew it
// with; the bridge starts once the first list is on screen, and costs nothing without a bus.
void exposeDrawn(Shell& shell, const element::List& elems, const toolkit::frame::FrameContext& gtx,
                 const window::FrameEvent& ev) {
  const access::Drawn drawn{elems,      shell.renderer->Scale(), gtx.Constraints,
                            gtx.Metric, gtx.Locale,              {ev.Insets.Left, ev.Insets.Top}};
  if (shell.screen.Show(drawn)) shell.bridge->Update();
  if (!elems->empty()) shell.bridge->Start();
}

// The size arrives in pixels and goes to the logic unscaled: layout sizes are pixel counts.
void configure(Shell& shell, const window::ConfigEvent& ev) {
  const unit::Px pixelW = ev.Width;
  const unit::Px pixelH = ev.Height;
  const unit::Dp dpW = unit::ToDp(pixelW, 1);
  const unit::Dp dpH = unit::ToDp(pixelH, 1);
  shell.logic->ConfigChan().Send(logic::ConfigEvent{dpW, dpH});
}

void drawFrame(Shell& shell, const window::FrameEvent& ev) {
  toolkit::frame::FrameContext gtx = window::NewContext(shell.ops, ev);
  const float newScale = shell.logic->Scale();
  if (newScale != shell.scale) {  // a NaN never equals: it is sent each frame
    shell.logic->ConfigChan().Send(logic::ScaleEvent{newScale});
    shell.scale = newScale;
  }
  shell.renderer->SetScale(newScale);
  element::List currentElems;
  {
    std::lock_guard lock(shell.mu);
    currentElems = shell.elems;
  }
  shell.renderer->Draw(gtx, currentElems);
  if (!currentElems->empty()) toolkit::marks::Mark("list drawn");
  ev.Submit(shell.ops);
  exposeDrawn(shell, currentElems, gtx, ev);
}

// Sets up, then runs the window's events until it is destroyed; returns the destroy error.
std::string run(window::Window& w) {
  // Lives as long as the process: the logic and frame receiver tasks keep using it.
  Shell& shell = *new Shell;
  shell.bridge = std::make_unique<toolkit::access::Bridge>(
      "Vell", [&shell] { return shell.screen.Tree(); }, [&w] { return w.ScreenPosition(); });
  std::thread([logic = shell.logic] { logic->Run(); }).detach();
  std::thread([&w, &shell] {
    frameReceiver(w, shell.mu, shell.elems, shell.logic->FrameChan());
  }).detach();
  // Set-up is done; the first event waits for the window to be created, time enough to open
  // the default face on the side.
  shell.shaper.Warm();
  for (;;) {
    window::Event event = w.NextEvent();
    if (const auto* destroy = std::get_if<window::DestroyEvent>(&event)) {
      return destroy->Err;
    }
    if (const auto* config = std::get_if<window::ConfigEvent>(&event)) {
      configure(shell, *config);
    } else if (const auto* frame = std::get_if<window::FrameEvent>(&event)) {
      drawFrame(shell, *frame);
    }
  }
}

// "YYYY/MM/DD hh:mm:ss text", local time, ending in one line feed.
void logLine(const std::string& text) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  const bool endsInLineFeed = !text.empty() && text.back() == '\n';
  std::fprintf(stderr, "%s %s%s", stamp, text.c_str(), endsInLineFeed ? "" : "\n");
}

// Ends the process from here: the other tasks are still blocked, so no destructor may run.
[[noreturn]] void windowTask() {
  // The window is never destroyed either: the process ends while the main loop uses it.
  window::Window& w = *new window::Window;
  w.Option(window::Title{"Vell"});
  w.Option(window::Size{initialDPW, initialDPH});
  const std::string err = run(w);
  if (!err.empty()) {
    logLine(err);
    std::fflush(stderr);
    std::_Exit(1);
  }
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace

int main() {
  toolkit::marks::Mark("main");
  std::thread(windowTask).detach();
  window::Main();
}
