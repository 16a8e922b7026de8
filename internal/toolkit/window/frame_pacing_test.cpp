// Frames paced by the compositor (Wayland's frame callbacks), without a display: the queued
// frame waits for the compositor's answer to the last one, however many requests come
// meanwhile, and everything else still reaches the window task.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "internal/toolkit/window/window_state.hpp"

namespace vell::toolkit::window {
namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<Window::Impl> createdWindow() {
  auto window = std::make_shared<Window::Impl>();
  window->created = true;
  window->sizePx = {390, 844};
  return window;
}

std::vector<Event> takeEvents(Window::Impl& window, Clock::time_point at = Clock::now()) {
  std::lock_guard lock(window.mu);
  std::vector<Event> events;
  while (std::optional<Event> event = window.TakeReadyLocked(at)) {
    events.push_back(std::move(*event));
  }
  return events;
}

int framesIn(const std::vector<Event>& events) {
  int frames = 0;
  for (const Event& event : events) frames += std::holds_alternative<FrameEvent>(event) ? 1 : 0;
  return frames;
}

// A frame presented the way the main loop does it: committed (waiting for the compositor),
// then done.
void present(Window::Impl& window, std::vector<Event>& frames) {
  window.AwaitCompositor(true);
  frames.clear();  // submitted
}

TEST(FramePacing, RequestsWhileTheCompositorShowsAFrameGiveOneFrameOnceItAnswers) {
  auto window = createdWindow();
  window->RequestFrame();
  std::vector<Event> first = takeEvents(*window);
  ASSERT_EQ(framesIn(first), 1);
  present(*window, first);

  for (int i = 0; i < 5; ++i) window->RequestFrame(Window::Impl::Reason::Content);
  EXPECT_EQ(framesIn(takeEvents(*window, Clock::now() + std::chrono::seconds(1))), 0);

  window->AwaitCompositor(false);
  std::vector<Event> next = takeEvents(*window);
  EXPECT_EQ(framesIn(next), 1);
  present(*window, next);
  window->AwaitCompositor(false);
  EXPECT_EQ(framesIn(takeEvents(*window)), 0);  // nothing more was asked for
}

TEST(FramePacing, AResizeHoldRunningOutDoesNotOvertakeTheCompositor) {
  auto window = createdWindow();
  window->RequestFrame();
  std::vector<Event> first = takeEvents(*window);
  present(*window, first);
  window->Resized(ConfigEvent{391, 844, {1, 1}});
  const Clock::time_point resizedAt = Clock::now();
  std::vector<Event> events = takeEvents(*window, resizedAt + Window::Impl::kFrameHold);
  ASSERT_EQ(events.size(), 1u);  // the new size reaches the program at once
  EXPECT_TRUE(std::holds_alternative<ConfigEvent>(events[0]));

  window->AwaitCompositor(false);
  EXPECT_EQ(framesIn(takeEvents(*window, resizedAt + Window::Impl::kFrameHold)), 1);
}

TEST(FramePacing, AWindowGoneWhileWaitingForTheCompositorSaysSoAtOnce) {
  auto window = createdWindow();
  window->RequestFrame();
  std::vector<Event> first = takeEvents(*window);
  present(*window, first);
  window->RequestFrame(Window::Impl::Reason::Content);
  window->Destroy("display connection lost");
  EXPECT_TRUE(takeEvents(*window).empty());  // no frame for a window that is gone
  std::lock_guard lock(window->mu);
  const std::optional<DestroyEvent> destroy = window->TakeDestroyLocked();
  ASSERT_TRUE(destroy);
  EXPECT_EQ(destroy->Err, "display connection lost");
}

}  // namespace
}  // namespace vell::toolkit::window
